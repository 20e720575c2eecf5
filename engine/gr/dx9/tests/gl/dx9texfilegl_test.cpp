// Textures of image files through the graphics core on the OpenGL device, in
// a window of a private Xvfb: a world texture stored in the archive, loaded
// by its file id and drawn texel for pixel, reads back as libsquish decodes
// its blocks; solid-colour materials show their colour.
#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "engine/gr/dx9/tests/gltest.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// The texture and the back buffer share this size, so texel i can be compared with captured pixel
// i. The test picture relies on it as well: 4 * 63 = 252 and 8 * 31 = 248 still fit a channel,
// where a larger side would spill into the next one.
constexpr uint32_t WIDTH = 64, HEIGHT = 32;
// Per channel, in steps of 1/255.
constexpr int TOLERANCE = 2;

// The largest difference over blue, green and red; the loop stops before shift 24, so alpha does
// not count. 0xFF102030 against 0x00122030 gives 2. The casts to int keep the subtraction signed.
int Distance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)));
    return worst;
}

// Gives each test an archive of its own in a fresh temporary directory, made the default before
// the graphics core starts. Tests store a file there or make a material directly, draw it over the
// whole window with Quad and compare what Capture returns.
class Dx9TexFileGl : public GlCoreTest {
protected:
    Dx9TexFileGl() : GlCoreTest(WIDTH, HEIGHT) {}

    std::filesystem::path dir;
    HArchive archive = nullptr;

    void SetUp() override {
        // The default archive is chosen outside the core's property context.
        dir = std::filesystem::temp_directory_path() / ("tqtexfilegl-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        std::string path = (dir / "Tq.dat").string();
        // Widens byte by byte, which keeps the path intact as long as it is ASCII.
        std::u16string wide(path.begin(), path.end());
        int error = 0;
        archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(archive) << error;
        ArchiveSetDefault(archive);
        GlCoreTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked again here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        const float square[4] = {-1, -1, 1, 1};
        // With identity view and world, this square makes the vertex positions of Quad clip
        // coordinates.
        GrTransformOrthoRect(GR_TRANSFORM_PROJECTION, square, 1.0f);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
    }
    // GoogleTest runs this even after SetUp failed, hence the checks for a null archive and an
    // empty path. The core goes first, then the archive, and the directory last, once its file is
    // closed.
    void TearDown() override {
        GlCoreTest::TearDown();
        if (archive)
            HandleClose(archive);
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }

    // The whole back buffer, texel for pixel (edges half a pixel before the
    // pixel centres).
    void Quad(HGrMaterial material) {
        // x(0) is -1.015625 and x(64) is 0.984375: both edges lie half a pixel to the left, as
        // Direct3D 9 has pixel centres at whole coordinates. y is negated because clip space
        // points up while rows count down.
        auto x = [](uint32_t px) { return ((float)px - 0.5f) * 2.0f / (float)WIDTH - 1.0f; };
        auto y = [](uint32_t py) { return 1.0f - ((float)py - 0.5f) * 2.0f / (float)HEIGHT; };
        const float vertices[] = {
            x(0), y(0), 0.5f, 0, 0, x(WIDTH), y(0), 0.5f, 1, 0, x(WIDTH), y(HEIGHT), 0.5f, 1, 1, x(0), y(HEIGHT), 0.5f, 0, 1,
        };
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        HGrGeoset geoset = Keep(GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, indices, 0));
        HGrGeometry geometry = (HGrGeometry)geoset;
        HGrModel model = Keep(GrModelCreate(1, &geometry, &material, nullptr, nullptr));
        GrModelSetFrustum(model);
        GrModelSetTransform(model, 0);
        GrDeviceRenderModels(device, 1, &model, 0);
    }
    std::vector<uint32_t> Capture() {
        std::vector<uint32_t> pixels(WIDTH * HEIGHT);
        const Coord2u size = {WIDTH, HEIGHT};
        GrDeviceCapture(device, 0, &size, pixels.data());
        return pixels;
    }
};

// The expected pixels are decoded from the very blocks that were stored, so the loss of
// compression does not count as an error, only a difference in storing, loading or drawing.
TEST_F(Dx9TexFileGl, AWorldTextureLoadedByFileIdReadsBackAsLibsquishDecodesIt) {
    const struct {
        uint32_t format;
        int squishFlags;
    } cases[] = {{GR_FMT_DXT1, squish::kDxt1}, {GR_FMT_DXT5, squish::kDxt5}};
    std::mt19937 rng(5);
    // Incremented before use, so each format is stored under an id of its own.
    uint32_t fileId = 0x0123401;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // Opaque pixels of a smooth picture, through the block encoder, and
        // the full chain that the download stores.
        Coord2u dims = {WIDTH, HEIGHT};
        std::vector<uint32_t> picture(WIDTH * HEIGHT);
        // Red and green are ramps; blue is a product with noise that wraps at 256: at (63, 31)
        // 1953 becomes 161 before noise. The fixed seed repeats the same picture on each run.
        for (uint32_t y = 0; y < HEIGHT; ++y)
            for (uint32_t x = 0; x < WIDTH; ++x)
                picture[y * WIDTH + x] = 0xFF000000u | (4 * x) << 16 | (8 * y) << 8 | ((x * y + rng() % 16) & 0xFF);
        uint8_t** argb = GrImageAlloc(GR_FMT_ARGB_8888, &dims, 1, nullptr);
        std::copy(picture.begin(), picture.end(), (uint32_t*)argb[0]);
        uint8_t** blocks = GrImageAlloc(c.format, &dims, 1, nullptr);
        GrImageBlt(blocks, nullptr, c.format, argb, nullptr, GR_FMT_ARGB_8888, &dims, 1, 0);
        // Copied before GrImageFree releases the blocks. 64 x 32 is 128 blocks: 1024 bytes in
        // DXT1, 2048 in DXT5.
        std::vector<uint8_t> level0(blocks[0], blocks[0] + ImgCalcLevelSize(c.format, dims, 0));
        TArray<uint8_t> single, stored;
        ASSERT_TRUE(GrImageWriteMemory(&single, u"atex", blocks, nullptr, c.format, &dims, 1));
        ASSERT_TRUE(GrImageExpandAtex(single.Count(), single.Ptr(), &stored, nullptr));
        GrImageFree(argb);
        GrImageFree(blocks);
        char16_t name[3];
        FileIdToName(++fileId, name);
        int error = 0;
        HFile file = FileOpen(name, FILE_OPEN_WRITE | FILE_OPEN_TRUNCATE, &error);
        ASSERT_TRUE(file);
        FileWrite(file, stored.Ptr(), stored.Count());
        // Closed before the texture is created from the same name, so the load does not meet a
        // file still being written.
        HandleClose(file);

        HGrTexture texture = Keep(GrTextureCreateFromFile(name, 0));
        const uint32_t op = GR_TEXOP_LOAD, flags = 0;
        HGrMaterial material = Keep(GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, 1));
        const uint32_t grey = 0xFF808080;
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &grey);
        Quad(material);
        std::vector<uint32_t> drawn = Capture();

        std::vector<uint8_t> rgba(WIDTH * HEIGHT * 4);
        squish::DecompressImage(rgba.data(), WIDTH, HEIGHT, level0.data(), c.squishFlags);
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i) {
            // libsquish writes bytes in the order R, G, B, A; 10 20 30 in hex becomes 0xFF102030,
            // the layout of the capture.
            uint32_t expected = 0xFF000000u | rgba[4 * i] << 16 | rgba[4 * i + 1] << 8 | rgba[4 * i + 2];
            // Counts every wrong pixel but reports the first eight; the total is checked after the
            // loop.
            if (Distance(drawn[i], expected) > TOLERANCE && ++wrong <= 8)
                ADD_FAILURE() << "pixel (" << i % WIDTH << ", " << i / WIDTH << ") 0x" << std::hex << drawn[i]
                              << ", decoded 0x" << expected;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(Dx9TexFileGl, SolidMaterialsShowTheirColour) {
    for (uint32_t colour : {0xFF30D080u, 0xFFE02010u, 0xFFFFFFFFu, 0xFF000000u}) {
        SCOPED_TRACE(testing::Message() << std::hex << colour);
        HGrMaterial material = Keep(GrMaterialCreateSolidBasic(colour));
        // None of the colours is near this grey, so a quad that drew nothing fails.
        const uint32_t grey = 0xFF808080;
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &grey);
        Quad(material);
        std::vector<uint32_t> drawn = Capture();
        // "RGB 565" ends: each channel within half a step of its code.
        int worst = 0;
        for (uint32_t pixel : drawn)
            worst = std::max(worst, Distance(pixel, colour));
        // Five bits step by 255 / 31, about 8.2, so the nearest code is at most 4.1 away; green's
        // six bits stay within about 2. Blue 0x80 becomes code 16, about 131.6, nearly the whole
        // allowance.
        EXPECT_LE(worst, 4);
    }
}

}  // namespace
