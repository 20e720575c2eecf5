// A material file's shader chunk from random bytes, as the core hands it
// over (its size within what it holds), made into the back end's binary
// shader object on a device of random detail setting and shader versions:
// validation, technique choice, pass preparation with the shader cache,
// vertex shader inputs, the beginning of each pass on the recording device
// and release.
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include "base/rtl/byteio.h"
#include "engine/gr/dx9/dx9int.h"
#include "platform/d3d9/d3d9rec.h"

namespace {

std::vector<uint8_t> s_chunk;
uint32_t s_control = 0;
uint32_t s_transforms[2] = {0x11, 0x22};

const uint8_t* FindChunk(uint32_t, uint32_t chunkId, uint32_t* flags, uint32_t* count, const uint32_t** transforms) {
    *flags = s_control & 0x101C;
    *count = (s_control >> 8) & 1 ? 2 : 0;
    *transforms = s_transforms;
    return chunkId == 0x53395844 ? s_chunk.data() : nullptr;
}

uint32_t GetMetric(uint32_t, uint32_t metric, uint32_t* value) {
    if (metric == 12)
        *value = (s_control >> 9) & 1;
    else if (metric == 19)
        *value = (s_control >> 10) & 0xE;
    else
        return 0;
    return 1;
}

void SetHeld(uint32_t, uint32_t, uint32_t) {}

uint32_t ConstRegister(const char*, uint32_t) {
    return 0;
}

// One recording device for every input: the passes' shaders are made on it.
D3d9Device* Device() {
    static D3d9Device* s_device = [] {
        D3d9Device* device = nullptr;
        if (!D3d9SetImplementation("recording") || !DxLoadLibrary())
            abort();
        D3d9PresentParameters parameters = {};
        parameters.backBufferWidth = 64;
        parameters.backBufferHeight = 64;
        parameters.windowed = 1;
        if (DxApi().createDevice(DxGetDirect3D(), 0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                 &parameters, &device) != D3D_OK)
            abort();
        return device;
    }();
    return s_device;
}

}  // namespace

// Input: a control word (detail level, shader versions, material flags,
// anisotropy), then the chunk's data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    s_control = in.U32();
    if (!in.Ok())
        return 0;
    uint32_t bytes = (uint32_t)in.Remaining();
    s_chunk.assign(8, 0);
    ByteStoreU32(s_chunk.data(), 0x53395844);
    ByteStoreU32(s_chunk.data() + 4, bytes);
    const uint8_t* body = in.Take(bytes);
    if (bytes)
        s_chunk.insert(s_chunk.end(), body, body + bytes);

    auto* context = new DxContext;
    context->upcalls.shaderFindChunk = FindChunk;
    context->upcalls.deviceGetMetric = GetMetric;
    context->upcalls.idSetHeld = SetHeld;
    context->upcalls.matConstRegister = ConstRegister;
    context->device = Device();
    context->shaderLevel = s_control >> 30;
    static const uint32_t VERSIONS[4] = {0, 0x101, 0x104, 0x200};
    context->adapter.pixelShaderVersion = 0xFFFF0000 | VERSIONS[(s_control >> 16) & 3];
    context->adapter.vertexShaderVersion = 0xFFFE0000 | VERSIONS[(s_control >> 18) & 3];
    context->shaderCache = DxShaderCacheCreate(context->device, &context->upcalls);
    DxShader* shader = DxShaderBinaryCreate(context, 1);
    for (uint32_t pass = 0; pass < shader->PassCount(); ++pass) {
        uint32_t vs = 0, flags = 0, count = 0;
        const uint32_t* sources = nullptr;
        shader->VertexInputs(pass, &vs, &flags, &count, &sources);
        for (uint32_t i = 0; i < count; ++i)
            (void)*(volatile const uint32_t*)&sources[i];
        DxPassInfo info;
        if (!shader->BeginPass(pass, &info))
            abort();
        for (uint32_t i = 0; i < info.samplerCount; ++i)
            (void)*(volatile const int32_t*)&info.samplerLayers[i];
        for (uint32_t i = 0; i < info.pixelConstantCount * 2; ++i)
            (void)*(volatile const uint32_t*)&info.pixelConstants[i];
    }
    D3d9RecClearLog();
    delete shader;
    DxShaderCacheDestroy(context->shaderCache);
    delete context;
    return 0;
}
