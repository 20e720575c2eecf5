// A frame's dynamic geometry on the OpenGL device: 256 triangles written
// one after another into pieces of one dynamic vertex buffer, the first
// lock of the frame discarding, the others promising not to overwrite, each
// piece drawn right after it is written, as the back end fills dynasets.
// The counter is pieces written and drawn per second.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>

#include "engine/gr/dx9/bench/glbench.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9shader.h"
#include "platform/window/platdevwin.h"

namespace {

// Sizes the buffer, the frame's loop and the counter. The grid arithmetic in the loop is written
// for 16 columns by 16 rows, so a larger count would place its extra rows past the top of clip
// space.
constexpr uint32_t PIECES = 256;

intptr_t NoProc(PlatWindow*, uint32_t, uint64_t, int64_t) {
    return 0;
}

// Sixteen bytes with no padding. The offsets 0 and 12 in the vertex declaration and the stream's
// stride rely on this layout.
struct Vertex {
    float x, y, z;
    uint32_t colour;
};

void BM_DeviceDynamicPieces(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    D3d9SetImplementation("gl");
    const D3d9Api* api = D3d9Load();
    // Each step depends on the one before: without an api there is no d3d, and without d3d no
    // window, so one test of the window below covers all three.
    D3d9Object* d3d = api ? api->create(D3D_SDK_VERSION) : nullptr;
    PlatRect rect = {0, 0, 320, 240};
    PlatWindow* window = d3d ? PlatDevWindowSdlApi()->create("bench", &rect, NoProc, nullptr) : nullptr;
    D3d9PresentParameters p = {};
    p.backBufferWidth = 320;
    p.backBufferHeight = 240;
    p.swapEffect = D3DSWAPEFFECT_DISCARD;
    p.windowed = 1;
    // Present returns without waiting for the retrace, so the rate measures the writing and
    // drawing and not the display's refresh.
    p.presentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    D3d9Device* device = nullptr;
    if (!window ||
        api->createDevice(d3d, 0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device) != D3D_OK) {
        state.SkipWithError("no device");
    } else {
        // A vs_1_1 shader that declares position in v0 and colour in v1 and copies them to oPos
        // and oD0. Nothing is transformed, so the vertices have to be written in clip space
        // already.
        const uint32_t tokens[] = {D3D9_VS_VERSION_11,
                                   D3d9TokenInstruction(D3DSIO_DCL), D3d9TokenUsage(D3DDECLUSAGE_POSITION, 0),
                                   D3d9TokenDest(D3DSPR_INPUT, 0),
                                   D3d9TokenInstruction(D3DSIO_DCL), D3d9TokenUsage(D3DDECLUSAGE_COLOR, 0),
                                   D3d9TokenDest(D3DSPR_INPUT, 1),
                                   D3d9TokenInstruction(D3DSIO_MOV), D3d9TokenDest(D3DSPR_RASTOUT, 0),
                                   D3d9TokenSource(D3DSPR_INPUT, 0),
                                   D3d9TokenInstruction(D3DSIO_MOV), D3d9TokenDest(D3DSPR_ATTROUT, 0),
                                   D3d9TokenSource(D3DSPR_INPUT, 1),
                                   D3D9_SHADER_END};
        const D3d9VertexElement elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                              {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                              D3D9_DECL_END};
        D3d9Shader* shader = nullptr;
        D3d9VertexDecl* declaration = nullptr;
        D3d9Buffer* buffer = nullptr;
        // 48 bytes: three vertices of 16. The whole buffer is 256 * 48 = 12288 bytes, exactly one
        // frame's pieces.
        const uint32_t piece = 3 * sizeof(Vertex);
        api->createVertexShader(device, tokens, &shader);
        api->createVertexDeclaration(device, elements, &declaration);
        api->createVertexBuffer(device, PIECES * piece, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT,
                                &buffer);
        api->setRenderState(device, D3DRS_ZENABLE, 0);
        uint32_t frame = 0;
        for (auto _ : state) {
            api->clear(device, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
            api->beginScene(device);
            api->setVertexDeclaration(device, declaration);
            api->setVertexShader(device, shader);
            api->setStreamSource(device, 0, buffer, 0, sizeof(Vertex));
            for (uint32_t k = 0; k < PIECES; ++k) {
                void* data = nullptr;
                // The discard lets the device hand out fresh storage while last frame's draws may
                // still read the old one. The later locks can promise not to overwrite because the
                // pieces never overlap: piece 2 locks bytes 96 to 143, which no draw since the
                // discard has used.
                api->lockBuffer(buffer, k * piece, piece, &data, k ? D3DLOCK_NOOVERWRITE : D3DLOCK_DISCARD);
                // Column and row of a 16 by 16 grid over clip space: k = 17 gives x = y = -0.875.
                // The triangle's legs of 0.12 stay inside the cell of 0.125.
                float x = -1.0f + 2.0f * (float)(k % 16) / 16.0f, y = -1.0f + 2.0f * (float)(k / 16) / 16.0f;
                // The frame number changes the bytes written each time round. The mask keeps the
                // sum out of the alpha byte: k = 1 in frame 0 gives 0xFF009E37.
                uint32_t colour = 0xFF000000 | ((k * 40503u + frame) & 0xFFFFFF);
                const Vertex v[3] = {{x, y, 0.5f, colour}, {x, y + 0.12f, 0.5f, colour}, {x + 0.12f, y, 0.5f, colour}};
                if (data)
                    memcpy(data, v, piece);
                api->unlockBuffer(buffer);
                // The start vertex has to name the bytes just written: 3 * k vertices of 16 bytes
                // is the lock's offset, k * 48.
                api->drawPrimitive(device, D3DPT_TRIANGLELIST, 3 * k, 1);
            }
            api->endScene(device);
            api->present(device);
            ++frame;
        }
        state.counters["pieces"] = benchmark::Counter((double)state.iterations() * PIECES, benchmark::Counter::kIsRate);
        // The buffer, declaration and shader belong to the device, so they go before it does.
        api->releaseBuffer(buffer);
        api->releaseVertexDecl(declaration);
        api->releaseShader(shader);
    }
    // Reached on failure too, so each object is tested. The order is the reverse of creation: the
    // device goes before the window it presents to, and the d3d object last.
    if (device)
        api->releaseDevice(device);
    if (window)
        PlatDevWindowSdlApi()->destroy(window);
    if (d3d)
        api->releaseObject(d3d);
}
BENCHMARK(BM_DeviceDynamicPieces)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
