// The device's lifecycle: the context's creation with its window, the
// device's creation with its fall-backs, resets after setting changes or a
// loss, the update that applies the core's pending changes, and the commands
// that reach it (destroy window, disable caps, window command, reset, apply
// changes, destroy context).
#include <algorithm>

#include "base/os/exe/errdump/ederror.h"
#include "base/os/ime/ctf.h"
#include "base/os/ime/imeinput.h"
#include "base/os/osinput.h"
#include "base/rtl/str.h"
#include "engine/gr/dx9/dx9int.h"

namespace {

constexpr uint32_t DX_BUILTIN_VERTEX_CONSTANTS = 53;
constexpr uint32_t DX_REGISTERS_PER_BONE = 3;
// StoreCaps adds this bit to the value it reports, because stencil depends on the depth format the
// device ended up with.
constexpr uint32_t DX_CAPS_STENCIL = 0x200000;
constexpr uint32_t DX_DISABLEABLE_CAPS = DX_CAPS_PIXEL_SHADER_11 | DX_CAPS_VERTEX_CONSTANTS | DX_CAPS_VERTEX_SHADERS;

// Makes DxCmdReset leave the device as it is.
constexpr uint32_t COMPAT_SKIP_RESET = 0x2000;
// Outside full screen the D24S8 attempt is left out, so such a device has no stencil.
constexpr uint32_t COMPAT_D16_WINDOWED = 0x4000;
// DxDeviceUpdate turns windowed mode into full screen on such an adapter; a hidden device stays
// hidden.
constexpr uint32_t COMPAT_FULLSCREEN_ONLY = 0x40000;


// Multisample types by antialiasing level.
constexpr uint32_t s_multiSampleTypes[5] = {D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_3_SAMPLES,
                                            D3DMULTISAMPLE_4_SAMPLES, D3DMULTISAMPLE_8_SAMPLES};

// The report of the device is written once a process.
bool s_deviceInfoWritten = false;

// The stored level may be one the adapter does not offer (a preference
// from another machine, or a device without multisampling): the highest
// offered level up to it, else none, so that a device is still made.
uint32_t OfferedAntialiasLevel(uint32_t devCaps, uint32_t level) {
    // The clamp keeps the result a valid index into s_multiSampleTypes. A stored level of 4 on an
    // adapter that offers only 1 and 2 fails at 4 and 3 and returns 2.
    for (level = std::min(level, 4u); level; --level) {
        if (devCaps & (DX_CAPS_ANTIALIAS_1 << (level - 1)))
            break;
    }
    return level;
}

// The 24-bit format R8G8B8 counts as well, so it means no dithering and a full-screen default of
// 32 bits.
bool Is32BitDisplay(uint32_t format) {
    return format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

// The core holds a copy of this value, so it has to be sent again after a change to devCaps or
// stencil.
void StoreCaps(const DxContext* context) {
    DxMetricSet(context, DX_METRIC_DEVICE_CAPS, context->adapter.devCaps | (context->stencil ? DX_CAPS_STENCIL : 0), 0);
}

void WriteDeviceInfo(DxContext* context) {
    if (s_deviceInfoWritten)
        return;
    s_deviceInfoWritten = true;
    D3d9AdapterIdentifier id = {};
    DX_CHECK(DxApi().getAdapterIdentifier(DxGetDirect3D(), context->adapter.ordinal, 0, &id));
    // The text is printed with %s below, so it is ended by force in case the driver filled the
    // whole array.
    id.description[sizeof(id.description) - 1] = 0;
    char text[1024];
    // The driver version is four 16-bit parts, highest first. Adding half a megabyte rounds the
    // memory to the nearest one: 268000000 bytes print as 256 MB, where plain division would give
    // 255. The 64-bit cast keeps that addition from wrapping.
    StrPrintfA(text, sizeof(text),
               "VendorId    = 0x%04x\r\nDeviceId    = 0x%04x\r\nVersion     = %u.%u.%04u.%04u\r\n"
               "Description = %s\r\nCompat      = 0x%08x\r\nVidMem      = %u MB\r\n",
               id.vendorId, id.deviceId, (unsigned)(id.driverVersion >> 48 & 0xFFFF),
               (unsigned)(id.driverVersion >> 32 & 0xFFFF), (unsigned)(id.driverVersion >> 16 & 0xFFFF),
               (unsigned)(id.driverVersion & 0xFFFF), id.description, context->adapter.compatFlags,
               (unsigned)(((uint64_t)context->adapter.videoMemory + 0x80000) >> 20));
    ErrDumpAddSection("DirectX Device Info", text);
}

// The states every new or reset device starts from.
void SetDefaultStates(DxContext* context) {
    const D3d9Api& api = DxApi();
    DX_CHECK(api.setRenderState(context->device, D3DRS_NORMALIZENORMALS,
                                (context->adapter.devCaps & DX_CAPS_HW_TRANSFORM) ? 1 : 0));
    // Dithering is switched on for displays of low colour depth. The desktop's format decides
    // this, in full screen too.
    DX_CHECK(api.setRenderState(context->device, D3DRS_DITHERENABLE, Is32BitDisplay(context->desktopMode.format) ? 0 : 1));
    DX_CHECK(api.setRenderState(context->device, D3DRS_LOCALVIEWER, 0));
    D3d9Material material = {{1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0};
    DX_CHECK(api.setMaterial(context->device, &material));
}

// Releases what a reset does not keep.
void ReleaseDeviceResources(DxContext* context) {
    // Direct3D 9 refuses to reset a device while resources in its default pool are alive. This
    // also runs before the first device exists, so each of these calls has to cope with a null
    // device.
    DxTexturesRelease(context, false);
    DxCursorRelease(context);
    DxVertexDeclarationsRelease(context);
    DxBufferReleaseAll(context);
    DxTargetDepthRelease(context);
}

}  // namespace

// Counts contexts whose mode is not hidden. DxContextInit adds the new window, and DxDeviceUpdate
// takes the context out before it changes the mode and counts it again if the new mode is shown.
uint32_t s_shownWindows = 0;

// ---------------------------------------------------------------------------
// Metrics

bool DxMetricGet(const DxContext* context, uint32_t metric, uint32_t* value) {
    return context->upcalls.deviceGetMetric(context->deviceIndex, metric, value) != 0;
}

uint32_t DxMetricOr(const DxContext* context, uint32_t metric, uint32_t unset) {
    // The result of the query is not looked at. The default survives because the upcall is
    // expected to leave the value alone when the metric is not set.
    uint32_t value = unset;
    DxMetricGet(context, metric, &value);
    return value;
}

// The device's own mode: a message about the window that arrives after the
// core chose another mode, before the update that switches to it, still
// describes the mode the window is in.
void DxMetricSet(const DxContext* context, uint32_t metric, uint32_t value, uint32_t notify) {
    context->upcalls.deviceSetMetric(context->deviceIndex, context->devMode, metric, value, notify);
}

// ---------------------------------------------------------------------------
// Contexts

uint32_t DxContextInit(DxContext* context, const uint8_t* record) {
    // The mode stays hidden until the window exists, so a context that fails below still meets the
    // assert in DxContextDestroy. No device is made here; that is left to an update with the
    // rebuild bit.
    context->devMode = DX_MODE_HIDDEN;
    if (!DxAddRef())
        return DDI_RESULT_NO_D3D;
    // The context works on its own copy of the adapter's data, in which DxCmdDisableCaps later
    // clears bits.
    if (!DxAdapterCopy(DxCmdU32(record, DDI_CREATE_DEVICE_ADAPTER), &context->adapter))
        return DDI_RESULT_NO_DEVICE;
    if (!DxWindowCreate(context))
        return DDI_RESULT_NO_DEVICE;
    ++s_shownWindows;
    context->viewport[0] = context->viewport[1] = 0.0f;
    context->viewport[2] = context->viewport[3] = 1.0f;
    context->frameIndex = 1;
    context->frustumId = DDI_INVALID_ID;
    context->cursorTexture = DDI_INVALID_ID;
    context->devRenderTarget = DDI_INVALID_ID;
    context->devMode = DX_MODE_WINDOWED;
    // Each bone takes three registers after the 53 that are held back. An adapter with 256
    // constants gets (256 - 53) / 3 = 67 bones, rounded down.
    if (context->adapter.devCaps & DX_CAPS_VERTEX_SHADERS)
        context->boneCapacity =
            (context->adapter.vertexShaderConstants - DX_BUILTIN_VERTEX_CONSTANTS) / DX_REGISTERS_PER_BONE;
    return DDI_RESULT_OK;
}

uint32_t DxContextDestroy(DxContext* context) {
    ASSERT(!s_updating);
    s_updating = 1;
    // What was created from the device goes first, then the device, then the window it presents
    // to. The textures are released a second time with true, for what the first pass keeps across
    // a reset.
    ReleaseDeviceResources(context);
    DxShadersRelease(context);
    DxTexturesRelease(context, true);
    DxSurfacesRelease(context);
    DxPerfHudDestroy(context->perfHud);
    context->perfHud = nullptr;
    if (context->device) {
        DxApi().releaseDevice(context->device);
        context->device = nullptr;
    }
    if (context->devWindow) {
        DxWindowApi().destroy(context->devWindow);
        // Nothing here clears devWindow, so destroying the window has to do that on its way.
        ASSERT(!context->devWindow);
    } else {
        // There is no window if the set-up failed or if it was destroyed earlier. Whatever clears
        // devWindow must therefore set the mode to hidden too.
        ASSERT(context->devMode == DX_MODE_HIDDEN);
    }
    s_updating = 0;
    // The reference from DxContextInit goes last, since the releases above may still need
    // Direct3D.
    DxRelease();
    return DDI_RESULT_OK;
}

// ---------------------------------------------------------------------------
// Devices

D3d9Result DxDeviceCreate(DxContext* context, uint32_t behavior, D3d9PresentParameters* parameters) {
    // Direct3D 9 may write to the presentation parameters during creation, so callers that try
    // several times pass a fresh copy each time.
    const DxAdapter& adapter = context->adapter;
    D3d9Result result = DxApi().createDevice(DxGetDirect3D(), adapter.ordinal, adapter.deviceType, context->devWindow,
                                             behavior, parameters, &context->device);
    if (D3d9Failed(result)) {
        // A null device is how DxDeviceReset tells a creation from a reset, so a failed attempt
        // must not leave anything here.
        context->device = nullptr;
        return result;
    }
    // The core stores metrics per mode. Writing the adapter's facts to each one keeps them
    // available whichever mode is chosen later.
    for (uint32_t mode = 0; mode < DX_MODES; ++mode) {
        const struct {
            uint32_t metric, value;
        } facts[] = {
            {DX_METRIC_VIDMEM, adapter.videoMemory}, {DX_METRIC_FAMILY_A, adapter.familyA},
            {DX_METRIC_FAMILY_B, adapter.familyB},   {DX_METRIC_DEVICE_ID, adapter.deviceId},
            {DX_METRIC_VENDOR_ID, adapter.vendorId},
        };
        for (const auto& fact : facts)
            context->upcalls.deviceSetMetric(context->deviceIndex, mode, fact.metric, fact.value, 0);
    }
    WriteDeviceInfo(context);
    return result;
}

// Creates the device if there is none and resets it otherwise. Returns 1 on success; on failure it
// returns 0 with devLost set.
uint32_t DxDeviceReset(DxContext* context) {
    const D3d9Api& api = DxApi();
    ReleaseDeviceResources(context);
    ASSERTMSG(DxGetDirect3D(), "d3d");

    bool desktop32 = Is32BitDisplay(context->desktopMode.format);
    bool fullScreen = context->devMode == DX_MODE_FULLSCREEN;
    uint32_t format = context->desktopMode.format;
    uint32_t refresh = 0;
    if (fullScreen) {
        uint32_t bits = DxMetricOr(context, DX_METRIC_COLOR_BITS, desktop32 ? 32 : 16);
        // The depth is forced to 16 or 32 and stored back, so a request for 24 becomes 32 and the
        // core sees what is really used.
        bits = bits <= 16 ? 16 : 32;
        DxMetricSet(context, DX_METRIC_COLOR_BITS, bits, 0);
        format = bits == 32 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
        refresh = DxMetricOr(context, DX_METRIC_REFRESH, 0);
    }
    uint32_t interval = D3DPRESENT_INTERVAL_DEFAULT;
    uint32_t vsync;
    // An unset metric differs from a zero one: unset keeps the default interval, while zero
    // presents at once without waiting.
    if (DxMetricGet(context, DX_METRIC_VSYNC, &vsync))
        interval = vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;

    uint32_t multiSample = D3DMULTISAMPLE_NONE, quality = 0;
    uint32_t level = 0;
    // The level remains 0, meaning no antialiasing, when the adapter is flagged or the core has no
    // setting.
    if (!(context->adapter.compatFlags & COMPAT_NO_ANTIALIASING) && DxMetricGet(context, DX_METRIC_ANTIALIAS, &level))
        level = OfferedAntialiasLevel(context->adapter.devCaps, level);
    if (level) {
        // A level is not a sample count. Level 2 means three samples here, or the quality the
        // adapter lists for level 2 when its samples are not maskable.
        if (context->adapter.nonMaskable) {
            multiSample = D3DMULTISAMPLE_NONMASKABLE;
            quality = context->adapter.qualityTable[level];
        } else {
            multiSample = s_multiSampleTypes[level];
        }
    }
    // Locking the back buffer for dialog boxes concerns only old systems.
    uint32_t dialogBoxMode = 0;
    ImeSetUiLess(fullScreen);

    const PlatRect& rect = context->backBufferRect;
    D3d9PresentParameters parameters = {};
    // Direct3D 9 reads a zero size as the client size of the window when windowed, so an empty
    // rectangle is raised to one pixel.
    parameters.backBufferWidth = std::max(rect.right - rect.left, 1);
    parameters.backBufferHeight = std::max(rect.bottom - rect.top, 1);
    parameters.backBufferFormat = format;
    parameters.backBufferCount = 0;
    parameters.multiSampleType = multiSample;
    parameters.multiSampleQuality = quality;
    // Direct3D 9 allows multisampling only with the discard swap effect.
    parameters.swapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.deviceWindow = context->devWindow;
    parameters.windowed = !fullScreen;
    parameters.enableAutoDepthStencil = 1;
    parameters.flags = dialogBoxMode ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
    // Direct3D 9 requires a refresh rate of zero for a windowed device.
    parameters.fullScreenRefreshRate = fullScreen ? refresh : 0;
    parameters.presentationInterval = interval;

    // Tried in this order, so stencil is given up only when D24S8 fails or is left out.
    uint32_t depthFormats[2] = {D3DFMT_D24S8, D3DFMT_D16};
    uint32_t first = !fullScreen && (context->adapter.compatFlags & COMPAT_D16_WINDOWED) ? 1 : 0;
    bool reset = context->device != nullptr;
    bool ok = false;
    uint32_t depth = 0;
    if (reset) {
        // Surfaces still held from the old back buffer would make the reset fail.
        DxSurfacesRelease(context);
        for (uint32_t i = first; i < 2 && !ok; ++i) {
            // A reset can write to its parameters, so the second format starts again from the
            // untouched set.
            D3d9PresentParameters attempt = parameters;
            attempt.autoDepthStencilFormat = depth = depthFormats[i];
            api.testCooperativeLevel(context->device);
            ok = !D3d9Failed(api.reset(context->device, &attempt));
        }
    } else {
        // Vertex processing is chosen at creation and cannot be switched by a reset, which is why
        // only this branch decides it.
        context->softwareVertexProcessing = (context->adapter.compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING) ||
                                            !(context->adapter.devCaps & DX_CAPS_VERTEX_SHADERS);
        uint32_t processing = context->softwareVertexProcessing ? D3DCREATE_SOFTWARE_VERTEXPROCESSING
                                                                : D3DCREATE_HARDWARE_VERTEXPROCESSING;
        for (uint32_t i = first; i < 2 && !ok; ++i) {
            depth = depthFormats[i];
            auto attempt = [&](uint32_t behavior) {
                D3d9PresentParameters p = parameters;
                p.autoDepthStencilFormat = depth;
                return !D3d9Failed(DxDeviceCreate(context, behavior, &p));
            };
            // On a hardware device each depth format gets up to three tries: pure, plain, then
            // software vertex processing. Other device types go straight to the software try.
            if (context->adapter.deviceType == D3DDEVTYPE_HAL)
                ok = attempt(processing | D3DCREATE_PUREDEVICE) || attempt(processing);
            if (!ok && attempt(D3DCREATE_SOFTWARE_VERTEXPROCESSING)) {
                ok = true;
                // Records the fall-back, as the choice made before the loop may have been
                // hardware.
                context->softwareVertexProcessing = 1;
            }
        }
    }
    if (!ok) {
        // After a failed reset the old device is still in context->device, marked as lost. After a
        // failed creation the pointer is null.
        context->devLost = 1;
        return 0;
    }

    // The depth variable holds the format of the attempt that succeeded, since the loops stop
    // there.
    context->stencil = depth == D3DFMT_D24S8;
    context->devLost = 0;
    if (fullScreen)
        api.setDialogBoxMode(context->device, dialogBoxMode);
    DX_CHECK(api.getDisplayMode(context->device, 0, &context->displayMode));
    context->depthFormat = depth;
    context->multiSampleType = multiSample;
    context->multiSampleQuality = quality;
    context->videoMemoryAtReset = context->adapter.videoMemory;
    // A Direct3D 9 reset drops the device's state, so the defaults are set again for a reset
    // device just as for a new one.
    SetDefaultStates(context);
    DxStatesReset(context);
    DxDrawStateReset(context);
    // A reset has released textures that must be made again. A new device is asked which formats
    // it supports instead.
    if (reset)
        DxTexturesRecreate(context);
    else
        DxTexQueryFormats(context);
    DxGammaApply(context);
    // The cursor's colours follow the display, so a new device builds it anew.
    DxCursorBuild(context);
    // Has to follow the assignment of stencil above, which is part of the reported value.
    StoreCaps(context);
    if (reset) {
        // Only a reset is announced, to the input queue and to the core; a first creation is not.
        OsInputQueueAdd(context->devWindow, DX_MSG_RESET, 0, 0);
        context->upcalls.deviceNotifyReset(context->deviceIndex);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// The update

uint32_t DxDeviceUpdate(DxContext* context, uint32_t bits) {
    // Returns 0 if there is no window or if the device could not be made or reset, and 1
    // otherwise.
    if (!context->devWindow)
        return 0;
    const PlatDevWindowApi& win = DxWindowApi();
    // Deferred bits are taken over and cleared before any work, so a change deferred during this
    // update waits for the next one.
    bits |= context->deferredChanges;
    context->deferredChanges = 0;
    // The scene has to be closed before the device may be reset further down.
    if (context->inScene)
        DxSceneEnd(context);
    ASSERT(!s_updating);
    s_updating = 1;

    // The old mode decides whether the context was counted, so this must come before devMode
    // changes.
    if (context->devMode != DX_MODE_HIDDEN)
        --s_shownWindows;
    uint32_t mode;
    // If the core has no mode to give, the device keeps its present one.
    if (context->upcalls.deviceGetMode(context->deviceIndex, &mode))
        context->devMode = mode;
    if ((context->adapter.compatFlags & COMPAT_FULLSCREEN_ONLY) && context->devMode == DX_MODE_WINDOWED)
        context->devMode = DX_MODE_FULLSCREEN;
    // Tells the core which mode is really used, as it may have been replaced just above.
    context->upcalls.deviceSetMode(context->deviceIndex, context->devMode, 0);
    if (context->devMode != DX_MODE_HIDDEN)
        ++s_shownWindows;

    // Outside full screen the back buffer takes the desktop's format, so a windowed device reads
    // it afresh at each update.
    if (context->devMode == DX_MODE_WINDOWED || (bits & DX_CHANGE_DESKTOP))
        DxDesktopModeRefresh(context);
    // Materials are compiled anew for another shader level.
    if (bits & DX_CHANGE_SHADER_LEVEL)
        DxShadersRelease(context);
    if (bits & DX_CHANGE_TITLE)
        win.setTitle(context->devWindow, context->upcalls.deviceGetTitle(context->deviceIndex));
    if (bits & DX_CHANGE_FRAME_LIMIT) {
        uint32_t limit = DxMetricOr(context, DX_METRIC_FRAME_LIMIT, 0);
        // Whole milliseconds per frame: a limit of 60 gives 16. A limit above 1000 gives 0, the
        // same as no limit.
        context->frameInterval = limit ? 1000 / limit : 0;
    }

    // A minimized window takes the other branch and keeps the device it has.
    if ((bits & DX_CHANGE_REBUILD) && !win.isMinimized(context->devWindow)) {
        ASSERT(context->devWindow);
        ASSERTMSG(win.exists(context->devWindow), "IsWindow(context->devWindow)");
        // A style change keeps the window shown or hidden as it was.
        if (context->devMode == DX_MODE_FULLSCREEN) {
            win.setStyle(context->devWindow, PLAT_STYLE_TOPMOST);
        } else if (context->devMode == DX_MODE_WINDOWED) {
            win.clipCursor(nullptr);
            // A parent window is not offered here: the window stays top-level.
            win.setStyle(context->devWindow, DxMetricOr(context, DX_METRIC_WINDOW_STYLE, 0) ? 0 : PLAT_STYLE_FRAME);
        }
        DxWindowPlace(context, bits);
        uint32_t ok = DxDeviceReset(context);
        // A device that a reset left lost has no back buffer to ask about.
        if (context->device && ok) {
            D3d9Surface* back = DxBackBufferFetch(context);
            DX_CHECK(DxApi().getDesc(back, &context->backBufferDesc));
            // The core gets the size the back buffer really has, which may differ from the one
            // asked for.
            DxMetricSet(context, DX_METRIC_WIDTH, context->backBufferDesc.width, 0);
            DxMetricSet(context, DX_METRIC_HEIGHT, context->backBufferDesc.height, 0);
        } else {
            context->backBufferDesc.width = context->backBufferDesc.height = 0;
        }
        if (!ok) {
            ASSERT(context->devLost);
            // The flag must be cleared on this way out too, or the next update would stop at its
            // assert.
            s_updating = 0;
            return 0;
        }
        // The window is moved and shown only after the device is ready; a failed reset has already
        // returned.
        DxWindowMove(context);
        win.show(context->devWindow, context->devMode != DX_MODE_HIDDEN);
    } else {
        if (bits & DX_CHANGE_PLACE) {
            DxWindowPlace(context, bits);
            DxWindowMove(context);
        }
        // The rebuild branch needs no such step, because DxDeviceReset resets the states itself.
        if ((bits & DX_CHANGE_SHADER_LEVEL) && context->device && !context->devLost)
            DxStatesReset(context);
    }

    // The states re-applied need a device to apply them to.
    if (!context->devLost && context->device) {
        if (bits & DX_CHANGE_CLIP_PLANES)
            DxClipPlanesApply(context, nullptr);
        if (bits & DX_CHANGE_CURSOR)
            DxCursorBuild(context);
        if (bits & DX_CHANGE_GAMMA)
            DxGammaApply(context);
        if (bits & DX_CHANGE_VIEWPORT)
            DxViewportApply(context);
    }
    if (bits & DX_CHANGE_TRILINEAR) {
        // Filtering is trilinear only if the core asks for it and the adapter has the cap.
        context->trilinear = DxMetricOr(context, DX_METRIC_TRILINEAR, 0) && (context->adapter.devCaps & DX_CAPS_TRILINEAR);
        // Stage shaders carry the filters they were compiled with.
        DxShadersRelease(context);
        if (context->device && !context->devLost)
            DxStatesReset(context);
    }
    if (bits & DX_CHANGE_TEXTURE_DETAIL)
        DxTextureSetGlobalLod(context, DxMetricOr(context, DX_METRIC_TEXTURE_DETAIL, 0));
    // With no setting in the core the level is 3.
    if (bits & DX_CHANGE_SHADER_LEVEL)
        context->shaderLevel = DxMetricOr(context, DX_METRIC_SHADER_LEVEL, 3);
    s_updating = 0;
    return 1;
}

// ---------------------------------------------------------------------------
// Commands

uint32_t DxCmdReset(DxContext* context, const uint8_t*) {
    // A device that could not be made is left alone, as a lost one is: the
    // next clear makes it.
    if (!context->device) {
        // A missing device is accepted only after a failed creation, which sets devLost.
        ASSERTMSG(context->devLost, "context->device");
        return DDI_RESULT_OK;
    }
    if (context->inScene)
        DxSceneEnd(context);
    // The device forgets the frame's clip planes and viewport with the rest
    // of its state.
    if (!context->devLost && !(context->adapter.compatFlags & COMPAT_SKIP_RESET) && DxDeviceReset(context)) {
        DxClipPlanesApply(context, nullptr);
        DxViewportApply(context);
    }
    return DDI_RESULT_OK;
}

uint32_t DxCmdValidate(DxContext* context, const uint8_t* record) {
    ASSERTMSG(DxGetDirect3D(), "d3d");
    // DxDeviceUpdate would return 0 here, which would be reported as a failure; a context without
    // a window has nothing to bring up to date.
    if (!context->devWindow)
        return DDI_RESULT_OK;
    return DxDeviceUpdate(context, DxCmdU32(record, DDI_VALIDATE_PENDING)) ? DDI_RESULT_OK : DDI_RESULT_FAILED;
}

uint32_t DxCmdDisableCaps(DxContext* context, const uint8_t* record) {
    uint32_t caps = DxCmdU32(record, DDI_DISABLE_CAPS_CAPS);
    ASSERTMSG(caps & DX_DISABLEABLE_CAPS, "cmd.disabledDevCaps & allowDisable");
    // Constants go together with vertex shaders, so turning off the shaders clears both bits.
    if (caps & DX_CAPS_VERTEX_SHADERS)
        caps |= DX_CAPS_VERTEX_CONSTANTS;
    context->adapter.devCaps &= ~caps;
    // The metric still holds the old caps until it is sent again.
    StoreCaps(context);
    return DDI_RESULT_OK;
}

uint32_t DxCmdWindow(DxContext* context, const uint8_t* record) {
    uint32_t command = DxCmdU32(record, DDI_WINDOW_COMMAND);
    if (!context->devWindow)
        return DDI_RESULT_OK;
    // Commands 0 to 6 are accepted. The range is tested only when there is a window, since without
    // one the command is ignored.
    if (command > 6)
        FATAL("No valid case for switch variable 'command'");
    ImeCommand(command, DxCmdU32(record, DDI_WINDOW_ARG_A), DxCmdU32(record, DDI_WINDOW_ARG_B));
    return DDI_RESULT_OK;
}

// Only the window goes; the device and the rest of the context remain until DxContextDestroy.
// Later validate and window commands find no window and do nothing.
uint32_t DxCmdDestroyWindow(DxContext* context, const uint8_t*) {
    if (context->devWindow) {
        DxWindowApi().destroy(context->devWindow);
        ASSERT(!context->devWindow);
    }
    return DDI_RESULT_OK;
}

// Lets the next device that is created write its report again.
void IDxDeviceInfoReset() {
    s_deviceInfoWritten = false;
}
