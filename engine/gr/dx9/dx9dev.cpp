// The device part of a context's creation and destruction. The device
// window and the Direct3D device itself join the context later: until a
// window exists the context stays hidden and has no device.
#include "engine/gr/dx9/dx9int.h"
#include "engine/gr/grdev.h"

namespace {

constexpr uint32_t DX_BUILTIN_VERTEX_CONSTANTS = 53;
constexpr uint32_t DX_REGISTERS_PER_BONE = 3;

}  // namespace

uint32_t DxContextInit(DxContext* context, const uint8_t* record) {
    context->devMode = GR_MODE_HIDDEN;
    if (!DxAddRef())
        return DDI_RESULT_NO_D3D;
    if (!DxAdapterCopy(DxCmdU32(record, DDI_CREATE_DEVICE_ADAPTER), &context->adapter))
        return DDI_RESULT_NO_DEVICE;
    context->viewport[0] = context->viewport[1] = 0.0f;
    context->viewport[2] = context->viewport[3] = 1.0f;
    context->frameIndex = 1;
    context->frustumId = DDI_INVALID_ID;
    context->cursorTexture = DDI_INVALID_ID;
    context->devRenderTarget = DDI_INVALID_ID;
    if (context->adapter.devCaps & DX_CAPS_VERTEX_SHADERS)
        context->boneCapacity =
            (context->adapter.vertexShaderConstants - DX_BUILTIN_VERTEX_CONSTANTS) / DX_REGISTERS_PER_BONE;
    return DDI_RESULT_OK;
}

uint32_t DxContextDestroy(DxContext* context) {
    ASSERT(!s_updating);
    s_updating = 1;
    DxVertexDeclarationsRelease(context);
    DxBufferReleaseAll(context);
    if (context->device) {
        DxApi().releaseDevice(context->device);
        context->device = nullptr;
    }
    ASSERT(!context->devWindow);
    ASSERT(context->devMode == GR_MODE_HIDDEN);
    s_updating = 0;
    DxRelease();
    return DDI_RESULT_OK;
}
