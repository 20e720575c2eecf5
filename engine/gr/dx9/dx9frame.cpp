// The commands around the draw batches of a frame: the scene and the clear,
// render targets, copying the back buffer, capture, viewport and clip
// planes, the cursor built from a texture, the gamma ramp, and the present
// with its frame limiter and per-frame housekeeping.
//
// A device that could not be made at all counts as lost: commands then answer
// as they do for a lost device, and the present still turns the frame over,
// so that input keeps flowing while the next clear tries again.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "base/os/exe/exeio.h"
#include "base/os/exe/exetime.h"
#include "base/os/osinput.h"
#include "base/rtl/log.h"
#include "engine/gr/dx9/dx9int.h"
#include "engine/gr/grperf.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// Applies to the back buffer alone: DxCmdClear then adds the colour clear even when the record
// asks only for depth or stencil. Texture targets are cleared as asked.
constexpr uint32_t COMPAT_ALWAYS_CLEAR_TARGET = 0x80000;
// Makes TextureTarget bind a depth surface even when the command wants none; depthDisabled still
// records that depth was not asked for.
constexpr uint32_t COMPAT_TARGET_DEPTH = 0x800000;

// The clear record's flags.
constexpr uint32_t DX_CLEAR_TARGET = 1;
constexpr uint32_t DX_CLEAR_DEPTH = 2;
constexpr uint32_t DX_CLEAR_STENCIL = 4;

// Pixel formats of the image library that captures hand over.
constexpr uint32_t GR_FORMAT_ARGB8888 = 0;
constexpr uint32_t GR_FORMAT_ARGB4444 = 2;
constexpr uint32_t GR_FORMAT_ARGB1555 = 3;
constexpr uint32_t GR_FORMAT_RGB888 = 4;
constexpr uint32_t GR_FORMAT_RGB565 = 5;
constexpr uint32_t GR_FORMAT_A8 = 12;

// The frame limiter's clock: monotonic, so a stepped wall clock never stalls
// or skips it.
uint64_t SystemNow() {
    uint64_t frequency = ExePerfCounterFrequency();
    uint64_t counter = ExePerfCounterValue();
    // The answer is in units of 100 ns. Whole seconds and the remainder are scaled apart, because
    // counter * 10000000 would overflow 64 bits after a long uptime. With a frequency of 3000000
    // and a counter of 7500000 this is 2 * 10000000 + 1500000 * 10000000 / 3000000 = 25000000, or
    // 2.5 seconds.
    return counter / frequency * 10000000 + counter % frequency * 10000000 / frequency;
}

uint64_t (*s_now)() = SystemNow;
void (*s_sleep)(uint32_t) = ExeSleep;
// Null unless a test has set it; DxTextureGetSurface then asks this procedure instead of the
// texture code.
IDxTextureSurfaceProc s_textureSurface = nullptr;

// The cursor's pixels while it is built.
uint8_t s_cursorAlpha[PLAT_CURSOR_SIZE * PLAT_CURSOR_SIZE];
// Sized for four bytes a pixel; on a 16-bit display only the first half is used.
uint8_t s_cursorColour[PLAT_CURSOR_SIZE * PLAT_CURSOR_SIZE * 4];

// Callers take a false answer to mean two bytes a pixel.
bool Is32BitDisplay(uint32_t format) {
    return format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

// Without a device: a failed creation left it lost; anything else is the
// caller's fault.
bool NoDevice(const DxContext* context) {
    if (context->device)
        return false;
    // A missing device is accepted only while devLost is set. A device that exists but is lost
    // makes this function answer false, so callers that need a working one test devLost as well.
    ASSERTMSG(context->devLost, "context->device");
    return true;
}

// Clearing the caller's pointer makes a second release harmless and makes the caching fetches ask
// the device again.
void ReleaseSurface(D3d9Surface** surface) {
    if (*surface)
        DxApi().releaseSurface(*surface);
    *surface = nullptr;
}

// An X format shares the code of its alpha twin, since the colour bits lie in the same places. A
// display format outside the list is fatal.
uint32_t CaptureFormat(uint32_t displayFormat) {
    switch (displayFormat) {
    case D3DFMT_R8G8B8:
        return GR_FORMAT_RGB888;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return GR_FORMAT_ARGB8888;
    case D3DFMT_R5G6B5:
        return GR_FORMAT_RGB565;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return GR_FORMAT_ARGB1555;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        return GR_FORMAT_ARGB4444;
    default:
        FATAL("No valid case for switch variable 'mode.Format'");
    }
}

// Reads the back buffer into the capture surface; answers the command's
// result.
uint32_t ReadBackBuffer(DxContext* context, uint32_t width, uint32_t height) {
    const D3d9Api& api = DxApi();
    uint32_t format = context->displayMode.format;
    // The surface is kept between captures and remade only when size or format changes, because
    // getRenderTargetData needs a system memory surface that matches its source in both.
    if (!context->captureSurface || context->captureWidth != width || context->captureHeight != height ||
        context->captureFormat != format) {
        ReleaseSurface(&context->captureSurface);
        D3d9Result result = api.createOffscreenPlainSurface(context->device, width, height, format, D3DPOOL_SYSTEMMEM,
                                                            &context->captureSurface);
        if (result == D3DERR_INVALIDCALL)
            LogMsg(2, "(%u, %u, %u)\n", width, height, format);
        DX_CHECK(result);
        context->captureWidth = width;
        context->captureHeight = height;
        context->captureFormat = format;
    }
    D3d9Surface* back = nullptr;
    // This takes a reference of its own, apart from the cached context->backBuffer, and gives it
    // back below.
    DX_CHECK(api.getBackBuffer(context->device, 0, 0, D3DBACKBUFFER_TYPE_MONO, &back));
    D3d9Surface* source = back;
    D3d9Surface* resolve = nullptr;
    // Direct3D cannot read a multisampled surface back, so its picture is first resolved into a
    // plain render target of the same size and format.
    if (context->multiSampleType != D3DMULTISAMPLE_NONE) {
        D3d9Result result = api.createRenderTarget(context->device, width, height, format, D3DMULTISAMPLE_NONE, 0, 0,
                                                   &resolve);
        if (D3d9Failed(result)) {
            // Throwing managed resources out of video memory may make room for one more try. If
            // that fails too, source stays the back buffer itself and the read-back's own result
            // decides the answer.
            api.evictManagedResources(context->device);
            result = api.createRenderTarget(context->device, width, height, format, D3DMULTISAMPLE_NONE, 0, 0,
                                            &resolve);
            if (D3d9Failed(result)) {
                LogMsgW(2, u"Unable to create temp resolving surface for anti-aliased back buffer. (%u, %u) %u 0x%08x",
                        width, height, format, result);
                resolve = nullptr;
            }
        }
        if (resolve) {
            result = api.stretchRect(context->device, back, nullptr, resolve, nullptr, D3DTEXF_NONE);
            if (D3d9Failed(result)) {
                LogMsgW(2, u"StretchRect to resolve surface failed. (%u, %u) %u 0x%08x", width, height, format, result);
                ReleaseSurface(&resolve);
            } else {
                source = resolve;
            }
        }
    }
    D3d9Result result = api.getRenderTargetData(context->device, source, context->captureSurface);
    // Both references go before the result is looked at, so no return below can leak one.
    ReleaseSurface(&resolve);
    ReleaseSurface(&back);
    if (result == D3DERR_DEVICELOST)
        return DDI_RESULT_LOST;
    if (result == D3DERR_NOTAVAILABLE)
        return DDI_RESULT_UNSUPPORTED;
    return D3d9Failed(result) ? DDI_RESULT_UNKNOWN_COMMAND : DDI_RESULT_OK;
}

// Grows the depth surface of texture targets to cover the texture; answers
// a result code.
uint32_t TargetDepthFor(DxContext* context, uint32_t width, uint32_t height) {
    // Direct3D accepts a depth surface larger than its render target, so one that covers the
    // texture in both directions is reused.
    if (context->targetDepth && context->targetDepthWidth >= width && context->targetDepthHeight >= height)
        return DDI_RESULT_OK;
    // Each side only grows, and the old sizes must be read before the release below zeroes them. A
    // 512 x 256 surface asked for 256 x 512 becomes 512 x 512, so targets that alternate between
    // the two shapes do not rebuild it each time.
    width = std::max(width, context->targetDepthWidth);
    height = std::max(height, context->targetDepthHeight);
    DxTargetDepthRelease(context);
    const D3d9Api& api = DxApi();
    api.evictManagedResources(context->device);
    D3d9Result result = api.createDepthStencilSurface(context->device, width, height, context->depthFormat,
                                                      D3DMULTISAMPLE_NONE, 0, 1, &context->targetDepth);
    if (result == D3DERR_OUTOFVIDEOMEMORY) {
        // The stored sizes are still zero from the release, so the next texture target that needs
        // this surface tries again.
        context->targetDepth = nullptr;
        return DDI_RESULT_OUT_OF_VIDMEM;
    }
    DX_CHECK(result);
    context->targetDepthWidth = width;
    context->targetDepthHeight = height;
    return DDI_RESULT_OK;
}

// Binds a texture's surface as the render target and picks a depth surface to go with it. Without
// a surface it returns early, and the device keeps the target and depth it had.
uint32_t TextureTarget(DxContext* context, uint32_t id, uint32_t useDepth) {
    D3d9Surface* surface = nullptr;
    uint32_t width = 0, height = 0;
    uint32_t answer = DxTextureGetSurface(context, id, false, true, &surface, &width, &height);
    if (!surface)
        return answer;
    // DxViewportApply scales the viewport by these sizes while a texture is the target.
    context->targetWidth = width;
    context->targetHeight = height;
    context->depthDisabled = useDepth ? 0 : 1;
    D3d9Surface* depth = nullptr;
    answer = DDI_RESULT_OK;
    if (useDepth || (context->adapter.compatFlags & COMPAT_TARGET_DEPTH)) {
        // The device's own depth surface serves only if it covers the target and is not
        // multisampled, as Direct3D wants depth and target to agree in sample type. With a 1280 x
        // 720 back buffer, a 1024 x 1024 texture is too tall and gets the separate surface.
        if (width > context->backBufferDesc.width || height > context->backBufferDesc.height ||
            context->multiSampleType != D3DMULTISAMPLE_NONE) {
            answer = TargetDepthFor(context, width, height);
            // When video memory runs out this is null: the texture is still bound, without depth,
            // and the answer carries the failure to the caller.
            depth = context->targetDepth;
        } else {
            depth = DxDepthSurfaceFetch(context);
        }
    }
    const D3d9Api& api = DxApi();
    D3d9Result result = api.setRenderTarget(context->device, 0, surface);
    // The device holds its own reference to a bound target, so the one from DxTextureGetSurface
    // can go at once, whether or not the binding worked.
    api.releaseSurface(surface);
    if (result == D3DERR_DRIVERINTERNALERROR) {
        // DxCmdPresent turns this flag into a DX_MSG_DRIVER_ERROR message for the window.
        context->driverError = 1;
        return DDI_RESULT_SKIPPED;
    }
    // A null depth surface is passed on purpose when depth is not wanted; it unbinds the one
    // before.
    DX_CHECK(api.setDepthStencilSurface(context->device, depth));
    return answer;
}

}  // namespace

// ---------------------------------------------------------------------------
// Surfaces

uint32_t DxFormatBitsPerPixel(uint32_t format) {
    switch (format) {
    case D3DFMT_R8G8B8:
        return 24;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_G16R16:
    case D3DFMT_V16U16:
        return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8P8:
    case D3DFMT_V8U8:
        return 16;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
    // Compressed formats are counted by their 4 x 4 blocks: 16 bytes for 16 pixels is 8 bits each,
    // and DXT1's 8 bytes give 4.
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return 8;
    case D3DFMT_DXT1:
        return 4;
    default:
        // DxSurfaceBytes counts a surface of an unlisted format as zero bytes.
        return 0;
    }
}

uint32_t DxSurfaceBytes(D3d9Surface* surface) {
    D3d9SurfaceDesc desc = {};
    DX_CHECK(DxApi().getDesc(surface, &desc));
    // The product is formed in 64 bits: 16384 x 16384 at 32 bits is 2^33 bits, too many for 32
    // bits, while the 2^30 bytes left after the division fit.
    return (uint32_t)((uint64_t)desc.width * desc.height * DxFormatBitsPerPixel(desc.format) / 8);
}

// Tests may lend surfaces of their own.
uint32_t DxTextureGetSurface(DxContext* context, uint32_t textureId, bool readback, bool renderTarget,
                             D3d9Surface** surface, uint32_t* width, uint32_t* height, uint32_t* format) {
    *surface = nullptr;
    *width = *height = 0;
    // Gives the format somewhere to go when the caller passes no pointer for it.
    uint32_t none;
    if (!format)
        format = &none;
    *format = GR_FORMATS;
    if (s_textureSurface)
        return s_textureSurface(textureId, surface, width, height, format);
    return DxTextureGetSurfaceOf(context, textureId, readback, renderTarget, surface, width, height, format);
}

// Keeps one reference in the context until DxCmdPresent or DxSurfacesRelease drops it. Direct3D
// refuses to reset a device while such references are held.
D3d9Surface* DxBackBufferFetch(DxContext* context) {
    if (!context->backBuffer)
        DX_CHECK(DxApi().getBackBuffer(context->device, 0, 0, D3DBACKBUFFER_TYPE_MONO, &context->backBuffer));
    return context->backBuffer;
}

// The device answers with whichever depth surface is bound at that moment, so the first fetch must
// come before a texture target binds another. DxCmdRenderTarget fetches before it switches for
// this reason.
D3d9Surface* DxDepthSurfaceFetch(DxContext* context) {
    if (!context->depthSurface)
        DX_CHECK(DxApi().getDepthStencilSurface(context->device, &context->depthSurface));
    return context->depthSurface;
}

// The depth surface of texture targets is not among these; DxTargetDepthRelease drops it together
// with its sizes. The capture sizes may stay, as ReadBackBuffer tests the pointer first.
void DxSurfacesRelease(DxContext* context) {
    ReleaseSurface(&context->backBuffer);
    ReleaseSurface(&context->depthSurface);
    ReleaseSurface(&context->captureSurface);
}

void DxTargetDepthRelease(DxContext* context) {
    ReleaseSurface(&context->targetDepth);
    // TargetDepthFor takes these sizes as the least it may create, so stale ones would keep the
    // next surface as large as the old one.
    context->targetDepthWidth = context->targetDepthHeight = 0;
}

// ---------------------------------------------------------------------------
// Scenes

uint32_t DxSceneBegin(DxContext* context) {
    // Calling this inside an open scene does nothing, so a command may call it without knowing
    // whether the frame has begun.
    if (context->inScene)
        return DDI_RESULT_OK;
    // A lost device is brought back here, before drawing starts; until that succeeds the answer is
    // lost and the next call tries again.
    if (context->devLost && !DxDeviceUpdate(context, DX_CHANGE_RESET))
        return DDI_RESULT_LOST;
    // A minimised window is not rebuilt, so a device that could not be made
    // may still be missing.
    if (NoDevice(context))
        return DDI_RESULT_LOST;
    if (D3d9Failed(DxApi().beginScene(context->device)))
        return DDI_RESULT_LOST;
    // Set only after beginScene succeeded, so that inScene always matches a scene that needs its
    // endScene.
    context->inScene = 1;
    return DDI_RESULT_OK;
}

// Needs a device and an open scene: callers test inScene first.
void DxSceneEnd(DxContext* context) {
    DxApi().endScene(context->device);
    context->inScene = 0;
}

uint32_t DxCmdClear(DxContext* context, const uint8_t* record) {
    if (!context->device)
        ASSERTMSG(context->devLost, "context->device");
    // Any answer but DDI_RESULT_OK, which is zero, means there is no scene to clear in.
    if (DxSceneBegin(context))
        return DDI_RESULT_LOST;
    uint32_t bits = DxCmdU32(record, DDI_CLEAR_FLAGS);
    uint32_t flags = 0;
    if ((bits & DX_CLEAR_TARGET) ||
        (context->devRenderTarget == DDI_INVALID_ID && (context->adapter.compatFlags & COMPAT_ALWAYS_CLEAR_TARGET)))
        flags |= D3DCLEAR_TARGET;
    if (bits & DX_CLEAR_DEPTH) {
        // Direct3D fails the whole clear, colour included, when depth is asked for with no depth
        // surface bound.
        ASSERT(!context->depthDisabled);
        flags |= D3DCLEAR_ZBUFFER;
    }
    // Without a stencil buffer the request is dropped, since passing it on would make the rest of
    // the clear fail too.
    if ((bits & DX_CLEAR_STENCIL) && context->stencil) {
        ASSERT(!context->depthDisabled);
        flags |= D3DCLEAR_STENCIL;
    }
    // Depth is cleared to 1.0, the far end of the range DxViewportApply sets, and stencil to 0.
    DxApi().clear(context->device, flags, DxCmdU32(record, DDI_CLEAR_COLOR), 1.0f, 0);
    return DDI_RESULT_OK;
}

// ---------------------------------------------------------------------------
// Clip planes and viewport

uint32_t DxCmdClipPlanes(DxContext* context, const uint8_t* record) {
    if (NoDevice(context))
        return DDI_RESULT_LOST;
    uint32_t count = DxCmdU32(record, DDI_CLIP_PLANES_COUNT);
    // The loop below trusts count for its reads, so the record must be long enough for that many
    // planes of 16 bytes. The second component of plane 2 lies 16 * 2 + 4 * 1 = 36 bytes into the
    // array.
    ASSERT(DxCmdU32(record, DDI_HEADER_SIZE) >= DdiClipPlanesBytes(count));
    context->clipPlaneList.SetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t j = 0; j < 4; ++j)
            context->clipPlaneList[i].v[j] = DxCmdF32(record, DDI_CLIP_PLANES_PLANES + 16 * i + 4 * j);
    }
    // Outside a frame, or with a lost device, the planes are only stored. Applied from here they
    // go to the device as they stand, with no matrix.
    if (DxCmdU32(record, DDI_CLIP_PLANES_IN_FRAME) && !context->devLost)
        DxClipPlanesApply(context, nullptr);
    return DDI_RESULT_OK;
}

// Sends the stored planes to the device, each multiplied as a row vector by the 4 x 4 matrix, or
// unchanged when matrix is null. The stored list is never altered, so it can be applied again with
// another matrix.
uint32_t DxClipPlanesApply(DxContext* context, const float* matrix) {
    uint32_t count = context->clipPlaneList.Count();
    context->clipPlanes = count;
    // Without user clip planes the draw realises plane 0 by its projection.
    if (context->adapter.compatFlags & COMPAT_NO_USER_CLIP_PLANES)
        return DDI_RESULT_OK;
    // Planes set without a matrix belong to no frustum, so the remembered id must not claim
    // otherwise.
    if (!matrix)
        context->frustumId = DDI_INVALID_ID;
    const D3d9Api& api = DxApi();
    bool failed = false;
    for (uint32_t i = 0; i < count; ++i) {
        const float* p = context->clipPlaneList[i].v;
        float plane[4];
        for (uint32_t j = 0; j < 4; ++j) {
            plane[j] = matrix ? p[0] * matrix[j] + p[1] * matrix[4 + j] + p[2] * matrix[8 + j] + p[3] * matrix[12 + j]
                              : p[j];
        }
        // A failure is only noted; the remaining planes and the enable mask are still set.
        failed |= D3d9Failed(api.setClipPlane(context->device, i, plane));
    }
    // One bit a plane: three planes give (1 << 3) - 1 = 7, and none gives 0, which turns clipping
    // by planes off. Shifting a 32-bit value by 32 is undefined, hence the separate case.
    uint32_t enable = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
    failed |= D3d9Failed(api.setRenderState(context->device, D3DRS_CLIPPLANEENABLE, enable));
    return failed ? DDI_RESULT_UNSUPPORTED : DDI_RESULT_OK;
}

void DxFrustumSet(DxContext* context, const float* matrix, uint32_t frustumId) {
    ASSERTMSG(frustumId == DDI_INVALID_ID || matrix, "frustumId == DDI_INVALID_ID || matrix");
    // Passing a null matrix makes DxClipPlanesApply reset this id to DDI_INVALID_ID, which the
    // assertion above keeps consistent: a real id needs a matrix.
    context->frustumId = frustumId;
    DxClipPlanesApply(context, matrix);
}

uint32_t DxCmdViewport(DxContext* context, const uint8_t* record) {
    // The order fixes what context->viewport holds: left, bottom, right and top, as fractions of
    // the target with y pointing up.
    const uint32_t fields[4] = {DDI_VIEWPORT_X0, DDI_VIEWPORT_Y0, DDI_VIEWPORT_X1, DDI_VIEWPORT_Y1};
    for (uint32_t i = 0; i < 4; ++i)
        context->viewport[i] = DxCmdF32(record, fields[i]);
    if (!DxCmdU32(record, DDI_VIEWPORT_IN_FRAME))
        return DDI_RESULT_OK;
    // Not an error: the values are stored, and DxCmdRenderTarget applies them when it next binds
    // the back buffer.
    if (NoDevice(context) || context->devLost)
        return DDI_RESULT_OK;
    return DxViewportApply(context);
}

uint32_t DxViewportApply(DxContext* context) {
    uint32_t width = context->backBufferDesc.width, height = context->backBufferDesc.height;
    // A targetWidth of zero means no texture surface was obtained, and the back buffer's size is
    // used instead.
    if (context->devRenderTarget != DDI_INVALID_ID && context->targetWidth) {
        width = context->targetWidth;
        height = context->targetHeight;
    }
    if ((int32_t)width < 0 || (int32_t)height < 0) {
        LogMsg(2, "rt 0x%x, width %u, height %u, bb width %u, bb height %u", context->devRenderTarget, width, height,
               context->backBufferDesc.width, context->backBufferDesc.height);
        ASSERT((int)width >= 0);
        ASSERT((int)height >= 0);
    }
    // Rounds to the nearest pixel and clamps negative values to zero before they become unsigned.
    auto round = [](float v) { return (uint32_t)std::max(0L, lrintf(v)); };
    const float* f = context->viewport;
    uint32_t left = round(f[0] * (float)width), right = round(f[2] * (float)width);
    // Direct3D counts rows from the top, so y is flipped and the upper edge comes from f[3]. At a
    // height of 600, y from 0.25 to 1.0 gives top 0 and bottom 450.
    uint32_t top = round((1.0f - f[3]) * (float)height), bottom = round((1.0f - f[1]) * (float)height);
    // Edges are rounded, not sizes, so viewports that share an edge neither overlap nor leave a
    // gap. The differences are unsigned: the record's first corner must not lie beyond its second.
    D3d9Viewport viewport = {left, top, right - left, bottom - top, 0.0f, 1.0f};
    return D3d9Failed(DxApi().setViewport(context->device, &viewport)) ? DDI_RESULT_UNSUPPORTED : DDI_RESULT_OK;
}

// ---------------------------------------------------------------------------
// Render targets

uint32_t DxCmdRenderTarget(DxContext* context, const uint8_t* record) {
    // A frame may begin with its target: the device is made ready here as
    // the scene's begin would, or what the frame draws into it is lost.
    if (context->devLost && context->device && !DxDeviceUpdate(context, DX_CHANGE_RESET))
        return DDI_RESULT_LOST;
    if (NoDevice(context) || context->devLost)
        return DDI_RESULT_LOST;
    // Both must be in the context before the target changes, as the way back to the back buffer
    // below binds these very surfaces.
    DxBackBufferFetch(context);
    DxDepthSurfaceFetch(context);
    uint32_t id = DxCmdU32(record, DDI_RENDER_TARGET_TEXTURE);
    context->devRenderTarget = id;
    // Zeroed first, so that a texture that yields no surface does not leave the previous target's
    // size behind.
    context->targetWidth = context->targetHeight = 0;
    if (id != DDI_INVALID_ID)
        return TextureTarget(context, id, DxCmdU32(record, DDI_RENDER_TARGET_USE_DEPTH));
    const D3d9Api& api = DxApi();
    context->depthDisabled = 0;
    DX_CHECK(api.setRenderTarget(context->device, 0, context->backBuffer));
    DX_CHECK(api.setDepthStencilSurface(context->device, context->depthSurface));
    // Direct3D resets the viewport to the full surface whenever a render target is set, so the
    // stored one has to be applied again.
    DxViewportApply(context);
    return DDI_RESULT_OK;
}

uint32_t DxCmdCopyBackBuffer(DxContext* context, const uint8_t* record) {
    if (NoDevice(context) || context->devLost)
        return DDI_RESULT_LOST;
    // This also clears inScene, so the next DxSceneBegin opens a new scene after the copy.
    if (context->inScene)
        DxSceneEnd(context);
    ASSERTMSG(context->devRenderTarget == DDI_INVALID_ID, "context->devRenderTarget == DDI_INVALID_ID");
    const D3d9Api& api = DxApi();
    D3d9Surface* back = nullptr;
    DX_CHECK(api.getBackBuffer(context->device, 0, 0, D3DBACKBUFFER_TYPE_MONO, &back));
    D3d9SurfaceDesc backDesc = {};
    DX_CHECK(api.getDesc(back, &backDesc));
    D3d9Surface* dest = nullptr;
    uint32_t width = 0, height = 0;
    DxTextureGetSurface(context, DxCmdU32(record, DDI_COPY_BACK_BUFFER_TEXTURE), false, true, &dest, &width,
                        &height);
    // Stands when the texture gives no surface or its size differs from the back buffer's: the
    // copy never scales.
    uint32_t answer = DDI_RESULT_UNSUPPORTED;
    if (dest && width == backDesc.width && height == backDesc.height) {
        D3d9Result result = api.stretchRect(context->device, back, nullptr, dest, nullptr, D3DTEXF_NONE);
        // A loss is an expected result and is answered to the caller, so it is kept away from
        // DX_CHECK.
        if (result == D3DERR_DEVICELOST) {
            answer = DDI_RESULT_LOST;
        } else {
            if (D3d9Failed(result)) {
                D3d9SurfaceDesc destDesc = {};
                api.getDesc(dest, &destDesc);
                LogMsg(2, "Failed to copy %u to %u.\n", context->displayMode.format, destDesc.format);
            }
            DX_CHECK(result);
            answer = DDI_RESULT_OK;
        }
    }
    ReleaseSurface(&dest);
    ReleaseSurface(&back);
    return answer;
}

// ---------------------------------------------------------------------------
// Capture

uint32_t DxCmdCapture(DxContext* context, const uint8_t* record) {
    auto convert = DxCmdAddress<std::remove_pointer_t<DdiCaptureConvertProc>>(record, DDI_CAPTURE_CONVERT);
    uint32_t destFormat = DxCmdU32(record, DDI_CAPTURE_FORMAT);
    Coord2u destSize = {DxCmdU32(record, DDI_CAPTURE_WIDTH), DxCmdU32(record, DDI_CAPTURE_HEIGHT)};
    void* bits = DxCmdAddress<void>(record, DDI_CAPTURE_BITS);
    ASSERT(convert);
    // Without a picture to read the caller is handed no pixels, so that its
    // memory is not taken for this frame's picture.
    auto nothing = [&](uint32_t answer) {
        // The caller sees null pixels, the format GR_FORMATS, an empty size and a pitch of zero.
        // Each path out of the command calls convert once, here or at the end.
        const Coord2u none = {};
        convert(bits, destFormat, &destSize, nullptr, GR_FORMATS, &none, 0);
        return answer;
    };
    if (NoDevice(context) || context->devLost)
        return nothing(DDI_RESULT_LOST);
    if (context->inScene)
        DxSceneEnd(context);
    // The overlay belongs on the back buffer's picture, not on a texture
    // target's.
    if (context->devRenderTarget == DDI_INVALID_ID)
        DxPerfHudPresent(context);

    D3d9Surface* surface = nullptr;
    Coord2u size = {};
    uint32_t format;
    uint32_t answer;
    const D3d9Api& api = DxApi();
    if (context->devRenderTarget != DDI_INVALID_ID) {
        // The texture's own pixel format: targets come in formats no display
        // has. The surface is a copy in system memory, readable.
        answer = DxTextureGetSurface(context, context->devRenderTarget, true, true, &surface, &size.x, &size.y,
                                     &format);
        if (answer)
            return nothing(answer);
        // An empty target is no failure: the answer is OK, but the surface still has to be
        // released.
        if (!size.x || !size.y) {
            ReleaseSurface(&surface);
            return nothing(DDI_RESULT_OK);
        }
    } else {
        size = {context->backBufferDesc.width, context->backBufferDesc.height};
        if (!size.x || !size.y)
            return nothing(DDI_RESULT_OK);
        format = CaptureFormat(context->displayMode.format);
        // A failure here does not return at once; the answer is carried down to the branch that
        // calls convert without pixels.
        answer = ReadBackBuffer(context, size.x, size.y);
    }
    // The capture surface stays with the context; a texture's is ours.
    D3d9Surface* pixels = surface ? surface : context->captureSurface;
    // A read-back that failed hands over no pixels: what the surface held
    // before is not this frame's picture.
    D3d9LockedRect locked = {};
    if (!answer && !D3d9Failed(api.lockSurface(pixels, &locked, nullptr, D3DLOCK_READONLY))) {
        // The pixels are valid only until the unlock, so convert has to be done with them when it
        // returns. Rows are locked.pitch bytes apart, which may be more than width times pixel
        // size.
        convert(bits, destFormat, &destSize, locked.bits, format, &size, (uint32_t)locked.pitch);
        DX_CHECK(api.unlockSurface(pixels));
    } else {
        convert(bits, destFormat, &destSize, nullptr, format, &size, 0);
    }
    // Null after a back buffer capture, so only a texture's copy is released and the capture
    // surface stays for reuse.
    ReleaseSurface(&surface);
    return answer;
}

// ---------------------------------------------------------------------------
// Cursor and gamma

uint32_t DxCmdCursor(DxContext* context, const uint8_t* record) {
    if (!(context->adapter.devCaps & DX_CAPS_HAL))
        return DDI_RESULT_UNSUPPORTED;
    // Kept in the context because DxCursorBuild takes the texture and hot spot from there, not
    // from the record.
    context->cursorTexture = DxCmdU32(record, DDI_CURSOR_TEXTURE);
    context->cursorHotSpot[0] = DxCmdU32(record, DDI_CURSOR_HOT_X);
    context->cursorHotSpot[1] = DxCmdU32(record, DDI_CURSOR_HOT_Y);
    DxCursorBuild(context);
    return DDI_RESULT_OK;
}

// Leaves no cursor at all: the icon, the window class's cursor and the current one are cleared. It
// may be called with no icon or no window.
void DxCursorRelease(DxContext* context) {
    const PlatDevWindowApi& win = DxWindowApi();
    if (context->cursorIcon) {
        win.cursorDestroy(context->cursorIcon);
        context->cursorIcon = nullptr;
    }
    if (context->devWindow)
        win.setClassCursor(context->devWindow, nullptr);
    win.setCursor(nullptr);
}

void DxCursorBuild(DxContext* context) {
    // The old cursor goes first, so every early return below leaves none showing.
    DxCursorRelease(context);
    if (context->cursorTexture == DDI_INVALID_ID)
        return;
    const DdiUpcalls& up = context->upcalls;
    // The buffers hold one cursor's square: a larger texture makes none.
    Coord2u dims = {};
    uint32_t levels = 0, flags = 0;
    up.textureGetInfo(context->cursorTexture, &dims, &levels, &flags);
    if (dims.x > PLAT_CURSOR_SIZE || dims.y > PLAT_CURSOR_SIZE || up.textureGetType(context->cursorTexture) != DDI_TEXTURE_2D) {
        LogMsg(2, "Cursor texture %u is %u x %u, not a cursor.", context->cursorTexture, dims.x, dims.y);
        return;
    }
    bool wide = Is32BitDisplay(context->displayMode.format);
    uint32_t bytes = wide ? 4 : 2;
    // Pixels that the blit does not write keep alpha 0, which counts as transparent below.
    memset(s_cursorAlpha, 0, sizeof(s_cursorAlpha));
    memset(s_cursorColour, 0, sizeof(s_cursorColour));
    // The texture is read twice: alpha at one byte a pixel, then colour at the display's depth.
    // The rows of both are PLAT_CURSOR_SIZE pixels long.
    up.textureBlt(context->cursorTexture, s_cursorAlpha, GR_FORMAT_A8, PLAT_CURSOR_SIZE, 0);
    up.textureBlt(context->cursorTexture, s_cursorColour, wide ? GR_FORMAT_ARGB8888 : GR_FORMAT_RGB565,
                  PLAT_CURSOR_SIZE * bytes, 0);
    const uint32_t pixels = PLAT_CURSOR_SIZE * PLAT_CURSOR_SIZE;
    for (uint32_t i = 0; i < pixels; ++i) {
        // Windows combines a cursor's colour with the screen by XOR where the mask is set, so a
        // transparent pixel must be black or it would tint what lies beneath. This pass needs the
        // alpha bytes and must run before the mask overwrites them.
        if (s_cursorAlpha[i] < 128)
            memset(&s_cursorColour[i * bytes], 0, bytes);
    }
    // The mask takes the alpha bytes' place: one bit a pixel, set where the
    // pixel is transparent, the leftmost pixel in the highest bit.
    for (uint32_t i = 0; i < pixels / 8; ++i) {
        uint8_t maskByte = 0;
        for (uint32_t bit = 0; bit < 8; ++bit) {
            if (s_cursorAlpha[i * 8 + bit] < 128)
                maskByte |= (uint8_t)(0x80 >> bit);
        }
        // Written only after its eight alphas are read, and i never runs ahead of i * 8, so no
        // unread alpha is lost. Alphas of 0, 255, 255, 0 and then four of 255 give 0x80 | 0x10 =
        // 0x90.
        s_cursorAlpha[i] = maskByte;
    }
    const PlatDevWindowApi& win = DxWindowApi();
    context->cursorIcon = win.cursorCreate(s_cursorColour, bytes * 8, s_cursorAlpha, (int)context->cursorHotSpot[0],
                                           (int)context->cursorHotSpot[1]);
    if (!context->cursorIcon)
        return;
    win.setCursor(context->cursorIcon);
    if (context->devWindow)
        win.setClassCursor(context->devWindow, context->cursorIcon);
}

void DxGammaApply(DxContext* context) {
    uint32_t metric;
    if (!(context->adapter.devCaps & DX_CAPS_GAMMA) || !DxMetricGet(context, DX_METRIC_GAMMA, &metric))
        return;
    // The metric is fixed point with 16 fraction bits: 0x18000 is a gamma of 1.5. Zero stands for
    // 1.0, which also keeps the division below from dividing by zero.
    double gamma = metric ? metric / 65536.0 : 1.0;
    const D3d9Api& api = DxApi();
    D3d9GammaRamp current = {}, ramp = {};
    api.getGammaRamp(context->device, 0, &current);
    // Entry 0 is always 0 and entry 255 always 65535. Between them a gamma above 1 brightens: at
    // 2.0, entry 64 becomes 32831 where 1.0 gives 16448.
    for (uint32_t i = 0; i < 256; ++i) {
        // The small term keeps exact products (i * 257 for gamma 1) whole.
        auto v = (uint16_t)std::floor(65535.0 * std::pow(i / 255.0, 1.0 / gamma) + 1e-9);
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = v;
    }
    // An unchanged ramp is made to differ, so that the driver sets it again.
    if (!memcmp(&ramp, &current, sizeof(ramp))) {
        // Only the lowest bit of the brightest entry changes, 65535 to 65534, which cannot be
        // seen.
        ramp.red[255] ^= 1;
        ramp.green[255] ^= 1;
        ramp.blue[255] ^= 1;
    }
    api.setGammaRamp(context->device, 0, 0, &ramp);
}

// ---------------------------------------------------------------------------
// Present

uint32_t DxCmdPresent(DxContext* context, const uint8_t* record) {
    if (!context->device)
        ASSERTMSG(context->devLost, "context->device");
    // Without a window the frame is not turned over: neither the counters nor the input queue
    // below are touched.
    if (!context->devWindow)
        return DDI_RESULT_OK;
    const D3d9Api& api = DxApi();
    if (context->inScene)
        DxSceneEnd(context);
    // A present with the reset flag shows nothing and skips the limiter, but the per-frame
    // housekeeping still runs.
    if (!DxCmdU32(record, DDI_PRESENT_RESET))
        DxPerfHudPresent(context);
    const DdiUpcalls& up = context->upcalls;
    uint64_t surfaceBytes = 0;
    if (context->device) {
        uint32_t perPixel = Is32BitDisplay(context->displayMode.format) ? 4 : 2;
        // Starts from one screen of the display mode's size; the surfaces held in the context are
        // added to it.
        uint32_t total = context->displayMode.width * context->displayMode.height * perPixel;
        for (D3d9Surface* surface : {context->backBuffer, context->depthSurface, context->targetDepth}) {
            if (surface)
                total += DxSurfaceBytes(surface);
        }
        up.perfAddCounter(GR_COUNTER_VIDMEM_RESOURCES, context->frameResourceBytes);
        up.perfAddCounter(GR_COUNTER_VIDMEM_TOTAL, context->frameResourceBytes + total);
        surfaceBytes = total;
        // Released after they were measured, so that no reference outlives the frame and a device
        // reset is not blocked by one. The next fetch takes them again.
        ReleaseSurface(&context->backBuffer);
        ReleaseSurface(&context->depthSurface);
    }
    if (!DxCmdU32(record, DDI_PRESENT_RESET)) {
        if (context->device && api.present(context->device) == D3DERR_DEVICELOST)
            context->devLost = 1;
        if (context->frameInterval) {
            uint64_t now = s_now();
            // Dividing units of 100 ns by 10000 gives milliseconds, the unit of frameInterval.
            // With an interval of 16 and 5 ms gone, the sleep is 11 ms and lastPresentTime moves
            // on by 160000.
            int64_t elapsed = (int64_t)(now - context->lastPresentTime) / 10000;
            // An early wake from the sleep can leave lastPresentTime ahead of the clock, so
            // elapsed may be negative; the count then restarts from now. A late frame does the
            // same, so lost time is not made up by a burst of quick frames.
            if (elapsed >= 0 && elapsed < (int64_t)context->frameInterval) {
                s_sleep(context->frameInterval - (uint32_t)elapsed);
                // The next frame counts from the moment this one was due:
                // counted from before the sleep, a frame that slept would let
                // the next one through at once, near twice the limit.
                context->lastPresentTime += (uint64_t)context->frameInterval * 10000;
            } else {
                context->lastPresentTime = now;
            }
        }
    }
    DxBufferFrameEnd(context);
    if (context->device)
        DxTextureBudgetUpdate(context, surfaceBytes);
    // The index wraps from 0xFFFFFFFF to 1, so counting on never yields frame 0.
    context->frameIndex = context->frameIndex == 0xFFFFFFFF ? 1 : context->frameIndex + 1;
    context->frameResourceBytes = 0;
    OsInputQueueTrim(context->devWindow);
    if (context->driverError && context->devWindow) {
        // Cleared before the message is queued, so one driver error is reported once.
        context->driverError = 0;
        OsInputQueueAdd(context->devWindow, DX_MSG_DRIVER_ERROR, 0, 0);
    }
    return DDI_RESULT_OK;
}

// ---------------------------------------------------------------------------
// Test hooks

void IDxSetFrameClockForTest(uint64_t (*now)(), void (*sleep)(uint32_t ms)) {
    // Null puts the system's function back, each of the two on its own.
    s_now = now ? now : SystemNow;
    s_sleep = sleep ? sleep : ExeSleep;
}

void IDxSetTextureSurfaceForTest(IDxTextureSurfaceProc proc) {
    s_textureSurface = proc;
}
