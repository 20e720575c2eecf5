// A downloaded texture to the device: a 512 x 512 "DXT1" ATEX file of one
// level expanded to its full chain, decoded, and every level sent through
// the OpenGL device; beside glCompressedTexImage2D of the same chain's
// blocks in the same context. Each iteration ends with glFinish.
#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>

#include <cstring>
#include <vector>

#include "base/rtl/array.h"
#include "engine/gr/dx9/bench/glbench.h"
#include "engine/gr/dx9/dx9int.h"
#include "engine/gr/grimage.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgfmt.h"
#include "platform/d3d9/d3d9.h"
#include "platform/window/platdevwin.h"

namespace {

// Measures how long a DXT1 texture takes from its encoded file to the OpenGL-backed device.
// AtexBench sets up the window and device, and a benchmark goes on only if it reports ok.
// DownloadedFile encodes a generated picture, GrImageExpandAtex and GrImageDecode turn it into a
// chain of levels, and UploadChain copies that chain into a device texture. One benchmark times
// all steps after the encoding, one the upload alone, and one hands the same blocks straight to
// OpenGL. Byte rates count the encoded file, not the chain that is uploaded.
constexpr uint32_t SIDE = 512;

intptr_t NoProc(PlatWindow*, uint32_t, uint64_t, int64_t) {
    return 0;
}

// Owns the window and device for one benchmark. ok turns true only once both exist, and the
// destructor also runs after a failed setup, so it tests each handle before giving it back.
struct AtexBench {
    PlatWindow* window = nullptr;
    DxContext context;
    bool ok = false;

    explicit AtexBench(benchmark::State& state) {
        if (!DisplayUp(state))
            return;
        // The implementation is chosen before DxLoadLibrary, and so before DxApi is used to create
        // the device.
        D3d9SetImplementation("gl");
        if (!DxLoadLibrary()) {
            state.SkipWithError("no device");
            return;
        }
        PlatRect rect = {0, 0, 64, 64};
        window = PlatDevWindowSdlApi()->create("bench", &rect, NoProc, nullptr);
        D3d9PresentParameters p = {};
        p.backBufferWidth = p.backBufferHeight = 64;
        p.swapEffect = D3DSWAPEFFECT_DISCARD;
        p.deviceWindow = window;
        p.windowed = 1;
        p.presentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        // The window is tested first, so createDevice is not called with a null one.
        ok = window && !D3d9Failed(DxApi().createDevice(DxGetDirect3D(), 0, D3DDEVTYPE_HAL, window,
                                                         D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &context.device));
        if (!ok)
            state.SkipWithError("no device");
    }
    ~AtexBench() {
        // The device goes before the window it was created on.
        if (context.device)
            DxApi().releaseDevice(context.device);
        if (window)
            PlatDevWindowSdlApi()->destroy(window);
        IDxBindingShutdown();
    }
};

// The file the world sends: level 0 of a picture, as blocks.
TArray<uint8_t> DownloadedFile() {
    Coord2u dims = {SIDE, SIDE};
    uint8_t** argb = GrImageAlloc(GR_FMT_ARGB_8888, &dims, 1, nullptr);
    auto* pixels = (uint32_t*)argb[0];
    // Red and green are halved so that 0 to 511 fits a byte, and blue keeps the low byte of x ^ y.
    // At x = 300, y = 100 that is red 150, green 50, blue 72: 0xFF963248.
    for (uint32_t y = 0; y < SIDE; ++y)
        for (uint32_t x = 0; x < SIDE; ++x)
            pixels[y * SIDE + x] = 0xFF000000u | (x / 2) << 16 | (y / 2) << 8 | ((x ^ y) & 0xFF);
    uint8_t** blocks = GrImageAlloc(GR_FMT_DXT1, &dims, 1, nullptr);
    GrImageBlt(blocks, nullptr, GR_FMT_DXT1, argb, nullptr, GR_FMT_ARGB_8888, &dims, 1, 0);
    TArray<uint8_t> file;
    GrImageWriteMemory(&file, u"atex", blocks, nullptr, GR_FMT_DXT1, &dims, 1);
    // Both images can go once the file has been written, since the returned array holds the
    // encoded bytes itself.
    GrImageFree(argb);
    GrImageFree(blocks);
    return file;
}

// A "DXT1" texture of the chain's levels made on the device, each level
// copied in through a lock, and released; false when the device refuses.
bool UploadChain(D3d9Device* device, uint8_t* const* bits, uint32_t levels) {
    const D3d9Api& api = DxApi();
    const Coord2u dims = {SIDE, SIDE};
    D3d9Texture* texture = nullptr;
    if (D3d9Failed(api.createTexture(device, SIDE, SIDE, levels, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture)))
        return false;
    bool ok = true;
    for (uint32_t level = 0; level < levels && ok; ++level) {
        D3d9LockedRect locked = {};
        ok = !D3d9Failed(api.lockRect(texture, 0, level, &locked, nullptr, 0));
        if (!ok)
            break;
        Coord2u d = ImgCalcLevelDims(dims, level);
        // A DXT1 block covers 4 x 4 texels in 8 bytes, and adding 3 rounds partial blocks up.
        // Level 0 has 128 rows of 1024 bytes, while a 2 x 2 level still takes one row of 8 bytes.
        uint32_t rows = (d.y + 3) / 4, rowBytes = (d.x + 3) / 4 * 8;
        // Copied row by row because the locked pitch may be larger than rowBytes, while the source
        // rows are tightly packed.
        for (uint32_t r = 0; r < rows; ++r)
            memcpy(static_cast<uint8_t*>(locked.bits) + (size_t)r * locked.pitch, bits[level] + (size_t)r * rowBytes,
                   rowBytes);
        api.unlockRect(texture, 0, level);
    }
    // Reached after a failed lock as well, so the texture is released either way. Creation and
    // release are thus part of every timed upload.
    api.releaseTexture(texture);
    return ok;
}

void BM_AtexToDeviceChain512(benchmark::State& state) {
    AtexBench bench(state);
    if (!bench.ok)
        return;
    auto finish = Gl<PFNGLFINISHPROC>("glFinish");
    // Encoding happens before the loop and is not timed.
    TArray<uint8_t> file = DownloadedFile();
    for (auto _ : state) {
        TArray<uint8_t> expanded;
        // The file holds level 0 only, so it is expanded to the full chain before decoding.
        GrImageExpandAtex(file.Count(), file.Ptr(), &expanded, nullptr);
        uint8_t** bits = nullptr;
        uint32_t format = 0, levels = 0;
        Coord2u size = {};
        GrImageDecode(expanded.Count(), expanded.Ptr(), &bits, nullptr, &format, &size, &levels);
        UploadChain(bench.context.device, bits, levels);
        // glFinish returns only when the OpenGL commands issued so far are complete, so the time
        // covers the upload and not just its queueing.
        finish();
        // The decoder hands back a new image each iteration, which has to be freed here or memory
        // would grow with the iteration count.
        GrImageFree(bits);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * file.Count());
}
BENCHMARK(BM_AtexToDeviceChain512)->Unit(benchmark::kMicrosecond);

// The upload alone: the chain expanded and decoded once, sent through the
// device each iteration; the part that compares with glCompressedTexImage2D.
void BM_DeviceChainUpload512(benchmark::State& state) {
    AtexBench bench(state);
    if (!bench.ok)
        return;
    auto finish = Gl<PFNGLFINISHPROC>("glFinish");
    TArray<uint8_t> file = DownloadedFile(), expanded;
    GrImageExpandAtex(file.Count(), file.Ptr(), &expanded, nullptr);
    uint8_t** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims = {};
    GrImageDecode(expanded.Count(), expanded.Ptr(), &bits, nullptr, &format, &dims, &levels);
    for (auto _ : state) {
        if (!UploadChain(bench.context.device, bits, levels)) {
            // A skipped benchmark must leave its loop; breaking rather than returning still
            // reaches the GrImageFree below.
            state.SkipWithError("upload failed");
            break;
        }
        finish();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * file.Count());
    GrImageFree(bits);
}
BENCHMARK(BM_DeviceChainUpload512)->Unit(benchmark::kMicrosecond);

void BM_GlCompressedTexImage2DChain512(benchmark::State& state) {
    AtexBench bench(state);
    if (!bench.ok)
        return;
    // The same chain's blocks, made once.
    TArray<uint8_t> file = DownloadedFile(), expanded;
    GrImageExpandAtex(file.Count(), file.Ptr(), &expanded, nullptr);
    uint8_t** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims = {};
    GrImageDecode(expanded.Count(), expanded.Ptr(), &bits, nullptr, &format, &dims, &levels);
    // Entry points are fetched once the device exists and outside the loop, so the lookups are not
    // timed.
    auto genTextures = Gl<PFNGLGENTEXTURESPROC>("glGenTextures");
    auto bindTexture = Gl<PFNGLBINDTEXTUREPROC>("glBindTexture");
    auto compressed = Gl<PFNGLCOMPRESSEDTEXIMAGE2DPROC>("glCompressedTexImage2D");
    auto deleteTextures = Gl<PFNGLDELETETEXTURESPROC>("glDeleteTextures");
    auto finish = Gl<PFNGLFINISHPROC>("glFinish");
    auto getError = Gl<PFNGLGETERRORPROC>("glGetError");
    constexpr GLenum RGB_S3TC_DXT1 = 0x83F0;  // GL_COMPRESSED_RGB_S3TC_DXT1_EXT
    for (auto _ : state) {
        // A texture is made and deleted in each iteration, to match the creation and release
        // inside UploadChain.
        GLuint name = 0;
        genTextures(1, &name);
        bindTexture(GL_TEXTURE_2D, name);
        for (uint32_t level = 0; level < levels; ++level) {
            Coord2u d = ImgCalcLevelDims(dims, level);
            // OpenGL rejects a compressed image whose byte count does not match its size exactly:
            // 512 x 512 needs 128 * 128 * 8 = 131072 bytes.
            compressed(GL_TEXTURE_2D, (GLint)level, RGB_S3TC_DXT1, (GLsizei)d.x, (GLsizei)d.y, 0,
                       (GLsizei)ImgCalcLevelSize(GR_FMT_DXT1, dims, level), bits[level]);
        }
        finish();
        deleteTextures(1, &name);
        // OpenGL keeps an error flag until it is read, so one check covers the calls for all
        // levels.
        if (getError() != GL_NO_ERROR) {
            state.SkipWithError("glCompressedTexImage2D failed");
            break;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * file.Count());
    GrImageFree(bits);
}
BENCHMARK(BM_GlCompressedTexImage2DChain512)->Unit(benchmark::kMicrosecond);

}  // namespace
