// The OpenGL implementation of the Direct3D-9-shaped service: one adapter
// over an OpenGL 3.3 core context made on the device window, its back buffer
// and depth buffer as framebuffer attachments, render targets and surfaces,
// presents through the final blit, the gamma ramp, and loss (simulated).
//
// Textures, the drawing of pre-transformed vertices, and buffers,
// declarations and vertex shaders with the draws through them live in files
// of their own, as do pixel shaders. States are stored as Direct3D holds
// them and translated when drawing.
#include "platform/d3d9/d3d9gl.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_set>

#include "platform/d3d9/d3d9glint.h"
#include "platform/d3d9/d3d9impint.h"
#include "platform/window/platgl.h"
#include "platform/window/platwindow.h"

namespace {

// Looked up by every call of the interface: hashed, not ordered.
std::unordered_set<const GlObject*> s_live;

// The handle given out as a D3d9Object. It adds nothing to GlObject beyond the kind tag, by which
// D3dOf tells it from device and other handles.
struct GlD3d : GlObject {
    GlD3d() : GlObject(GL_KIND_OBJECT) {}
};

// Turns a handle back into its record, or gives null for a null, released or wrong-kind handle.
// Callers test the result instead of trusting the pointer.
GlD3d* D3dOf(D3d9Object* d3d) {
    return GlIsLive(d3d, GL_KIND_OBJECT) ? reinterpret_cast<GlD3d*>(d3d) : nullptr;
}

// ---------------------------------------------------------------------------
// The adapter

constexpr uint32_t s_textureFormats[] = {
    D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_R8G8B8, D3DFMT_R5G6B5,
    D3DFMT_X1R5G5B5, D3DFMT_R32F,     D3DFMT_A8L8,     D3DFMT_A4L4,     D3DFMT_L8,     D3DFMT_A8,
    D3DFMT_V8U8,     D3DFMT_DXT1,     D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,   D3DFMT_DXT5,
};
// Consulted twice: by CheckDeviceFormat when the usage asks for a render target, and by
// CheckDepthStencilMatch for the colour half of the pair.
constexpr uint32_t s_renderTargetFormats[] = {
    D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_R32F,
};
constexpr uint32_t s_depthFormats[] = {D3DFMT_D24S8, D3DFMT_D16};
// What the display shows: 32-bit and, full screen, 16-bit pictures.
constexpr uint32_t s_displayFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5};

template <size_t N>
bool Listed(const uint32_t (&list)[N], uint32_t value) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

D3d9Caps ProfileCaps() {
    // Starts from zero, so a capability not set below reads as absent to the program.
    D3d9Caps caps = {};
    caps.deviceType = D3DDEVTYPE_HAL;
    caps.caps2 = D3DCAPS2_FULLSCREENGAMMA;
    caps.devCaps = D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
    caps.textureCaps = 0;  // any size of texture; no volume textures
    caps.textureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
                             D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                             D3DPTFILTERCAPS_MAGFLINEAR;
    caps.cubeTextureFilterCaps = caps.textureFilterCaps;
    caps.maxTextureWidth = caps.maxTextureHeight = 4096;
    caps.maxAnisotropy = 16;
    caps.maxTextureBlendStages = 8;
    caps.maxSimultaneousTextures = 8;
    caps.maxUserClipPlanes = 6;
    caps.maxVertexBlendMatrices = 4;
    // 0xFFFFF is 1,048,575 primitives in one draw; the index limit below, 0xFFFFFF, is 16,777,215.
    caps.maxPrimitiveCount = 0xFFFFF;
    caps.maxVertexIndex = 0xFFFFFF;
    caps.maxStreams = 16;
    caps.vertexShaderVersion = D3d9VsVersion(2, 0);
    caps.maxVertexShaderConst = 256;
    caps.pixelShaderVersion = D3d9PsVersion(2, 0);
    return caps;
}

D3d9Object* Create(uint32_t sdkVersion) {
    // The version must match exactly, and without a window system there is nothing to make a
    // context on. Both cases give null, as this call has no result code.
    if (sdkVersion != D3D_SDK_VERSION || !PlatWindowAvailable())
        return nullptr;
    auto* d3d = new GlD3d;
    // From here on D3dOf accepts the handle; an unregistered record would be refused by the calls
    // that check it.
    GlRegister(d3d);
    return reinterpret_cast<D3d9Object*>(d3d);
}

uint32_t ReleaseObject(D3d9Object* d3d) {
    GlD3d* rec = D3dOf(d3d);
    if (!rec)
        return 0;
    if (--rec->refs)
        return rec->refs;
    // Leaves the live set before the memory goes, so that a late call with this handle is refused
    // rather than reading a freed record.
    GlUnregister(rec);
    delete rec;
    return 0;
}

// The one adapter has number 0, which is why the calls below refuse a nonzero adapter.
uint32_t GetAdapterCount(D3d9Object* d3d) {
    return D3dOf(d3d) ? 1 : 0;
}

D3d9Result GetDeviceCaps(D3d9Object* d3d, uint32_t adapter, uint32_t deviceType, D3d9Caps* caps) {
    if (!D3dOf(d3d) || adapter || deviceType != D3DDEVTYPE_HAL || !caps)
        return D3DERR_INVALIDCALL;
    *caps = ProfileCaps();
    return D3D_OK;
}

D3d9Result GetAdapterIdentifier(D3d9Object* d3d, uint32_t adapter, uint32_t, D3d9AdapterIdentifier* identifier) {
    if (!D3dOf(d3d) || adapter || !identifier)
        return D3DERR_INVALIDCALL;
    *identifier = {};
    strcpy(identifier->driver, "gl");
    strcpy(identifier->description, "OpenGL 3.3");
    return D3D_OK;
}

uint32_t GetAdapterModeCount(D3d9Object* d3d, uint32_t adapter, uint32_t format) {
    // Modes are listed under X8R8G8B8 alone. Another format has a count of 0 here and is an
    // invalid call in EnumAdapterModes, so the two must test the same format.
    if (!D3dOf(d3d) || adapter || format != D3DFMT_X8R8G8B8)
        return 0;
    return PlatDisplayModeCount();
}

D3d9Result EnumAdapterModes(D3d9Object* d3d, uint32_t adapter, uint32_t format, uint32_t mode, D3d9DisplayMode* out) {
    PlatDisplayMode m;
    // The mode lookup comes last in the chain, so m is read below only after it has been filled.
    // An index past the last mode fails here too.
    if (!D3dOf(d3d) || adapter || format != D3DFMT_X8R8G8B8 || !out || !PlatDisplayModeGet(mode, &m))
        return D3DERR_INVALIDCALL;
    *out = {m.width, m.height, m.refreshRate, D3DFMT_X8R8G8B8};
    return D3D_OK;
}

bool s_noDesktopMode = false;

// False when the window system cannot tell the desktop's mode.
bool DesktopMode(D3d9DisplayMode* out) {
    PlatDisplayMode m;
    // The simulation switch is tested first and hides even a display that could answer. Out is
    // left untouched on failure, so callers must supply their own fallback.
    if (s_noDesktopMode || !PlatDisplayDesktopMode(&m))
        return false;
    *out = {m.width, m.height, m.refreshRate, D3DFMT_X8R8G8B8};
    return true;
}

// A display that does not tell its mode answers as one taken from the
// program, which the back end meets with the usual desktop.
D3d9Result GetAdapterDisplayMode(D3d9Object* d3d, uint32_t adapter, D3d9DisplayMode* out) {
    if (!D3dOf(d3d) || adapter || !out)
        return D3DERR_INVALIDCALL;
    return DesktopMode(out) ? D3D_OK : D3DERR_DEVICELOST;
}

D3d9Result CheckDeviceFormat(D3d9Object* d3d, uint32_t adapter, uint32_t deviceType, uint32_t, uint32_t usage,
                             uint32_t, uint32_t checkFormat) {
    if (!D3dOf(d3d) || adapter || deviceType != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    // The render target flag wins if both usages are set, and with neither the format is judged as
    // a texture. Resource type and adapter format are ignored, so a cube texture gets the same
    // answer as a flat one.
    bool listed = usage & D3DUSAGE_RENDERTARGET   ? Listed(s_renderTargetFormats, checkFormat)
                  : usage & D3DUSAGE_DEPTHSTENCIL ? Listed(s_depthFormats, checkFormat)
                                                  : Listed(s_textureFormats, checkFormat);
    return listed ? D3D_OK : D3DERR_NOTAVAILABLE;
}

D3d9Result CheckDepthStencilMatch(D3d9Object* d3d, uint32_t adapter, uint32_t deviceType, uint32_t,
                                  uint32_t renderTargetFormat, uint32_t depthStencilFormat) {
    if (!D3dOf(d3d) || adapter || deviceType != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    // Colour and depth formats are checked separately, with no forbidden pairs: R5G6B5 matches
    // D24S8 as well as D16.
    return Listed(s_renderTargetFormats, renderTargetFormat) && Listed(s_depthFormats, depthStencilFormat)
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
}

// Pictures are not multisampled.
D3d9Result CheckDeviceMultiSampleType(D3d9Object* d3d, uint32_t adapter, uint32_t, uint32_t, uint32_t,
                                      uint32_t multiSampleType, uint32_t* qualityLevels) {
    // Written before the handle is checked, so the caller's count is filled even when the call
    // fails: 1 for no multisampling, 0 for any other type.
    if (qualityLevels)
        *qualityLevels = multiSampleType == D3DMULTISAMPLE_NONE ? 1 : 0;
    if (!D3dOf(d3d) || adapter)
        return D3DERR_INVALIDCALL;
    return multiSampleType == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// ---------------------------------------------------------------------------
// Swap chains

// Why a swap chain cannot be made of the parameters, or D3D_OK. A full-
// screen refresh rate must be one the display offers.
D3d9Result CheckParameters(const D3d9PresentParameters* p) {
    // Missing parameters are reported as not available, not as an invalid call. In Reset that
    // result also marks the device lost.
    if (!p || p->multiSampleType != D3DMULTISAMPLE_NONE)
        return D3DERR_NOTAVAILABLE;
    // An unknown format passes because MakeSwapChain later replaces it with X8R8G8B8.
    if (p->backBufferFormat != D3DFMT_UNKNOWN && !Listed(s_displayFormats, p->backBufferFormat))
        return D3DERR_NOTAVAILABLE;
    if (p->enableAutoDepthStencil && !Listed(s_depthFormats, p->autoDepthStencilFormat))
        return D3DERR_NOTAVAILABLE;
    // A rate of 0 leaves the choice open, and a window ignores the rate. The rate is compared with
    // those of all modes, whatever their size, so 75 passes if any mode runs at 75.
    if (!p->windowed && p->fullScreenRefreshRate) {
        bool offered = false;
        PlatDisplayMode mode;
        for (uint32_t i = 0; PlatDisplayModeGet(i, &mode); ++i)
            offered = offered || mode.refreshRate == p->fullScreenRefreshRate;
        if (!offered)
            return D3DERR_NOTAVAILABLE;
    }
    return D3D_OK;
}

// Lets go of the bindings and of the device's own two surfaces. MakeSwapChain also calls it after
// a failure, when one or both surfaces may be null.
void DropSwapChain(GlDevice* device) {
    GlHold(&device->renderTarget, nullptr);
    GlHold(&device->depthStencil, nullptr);
    GlHold(&device->backBuffer, nullptr);
    GlHold(&device->autoDepth, nullptr);
    // Tells later drawing that the attachments it set up are stale. Here, drawStates is a counter
    // that goes up on a change, not a set of flags.
    device->targetsChanged = true;
    ++device->drawStates;
    device->backInWindow = false;
}

// Fills the parameters' open values, makes the back buffer and the automatic
// depth buffer and binds them; false when the driver cannot.
bool MakeSwapChain(GlDevice* device, D3d9PresentParameters* p) {
    // The filled values go back into the caller's structure. A size of 0 becomes 1, not the size
    // of the window.
    p->backBufferWidth = std::max(p->backBufferWidth, 1u);
    p->backBufferHeight = std::max(p->backBufferHeight, 1u);
    if (p->backBufferFormat == D3DFMT_UNKNOWN)
        p->backBufferFormat = D3DFMT_X8R8G8B8;
    // Copied after the open values are filled, so GetDisplayMode reports what is really in use.
    device->parameters = *p;
    GlSurface* back = GlSurfaceMake(device, p->backBufferFormat, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET,
                                    p->backBufferWidth, p->backBufferHeight);
    GlSurface* depth = p->enableAutoDepthStencil
                           ? GlSurfaceMake(device, p->autoDepthStencilFormat, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL,
                                           p->backBufferWidth, p->backBufferHeight)
                           : nullptr;
    // Stored before the check for failure, so that DropSwapChain can release whichever of the two
    // was made.
    device->backBuffer = back;
    device->autoDepth = depth;
    if (!back || (p->enableAutoDepthStencil && !depth)) {
        DropSwapChain(device);
        return false;
    }
    // The new buffers become the current targets. Without an automatic depth buffer depth is null,
    // and this unbinds depth.
    GlHold(&device->renderTarget, back);
    GlHold(&device->depthStencil, depth);
    device->targetsChanged = true;
    ++device->drawStates;
    // The viewport goes back to the whole back buffer: for 800 by 600 it is 0, 0, 800, 600 with
    // depth 0 to 1. An older one could reach outside a smaller target.
    device->viewport = {0, 0, p->backBufferWidth, p->backBufferHeight, 0.0f, 1.0f};
    // Remembered so that DestroyDevice knows whether it has to leave full screen.
    device->fullScreen = !p->windowed;
    PlatGlSetFullScreen(device->gl, device->fullScreen);
    // Only the immediate interval turns off waiting for the display; other values, longer
    // intervals included, wait for one refresh.
    PlatGlSetSwapInterval(device->gl, p->presentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    return true;
}

void IdentityRamp(D3d9GammaRamp* ramp) {
    // Multiplying by 257 spreads 8 bits over the full 16: 0 stays 0, 128 gives 32896 and 255 gives
    // 65535.
    for (unsigned i = 0; i < 256; ++i)
        ramp->red[i] = ramp->green[i] = ramp->blue[i] = (uint16_t)(i * 257);
}

// Takes down a finished device as well as one whose creation failed halfway. It ignores the
// reference count, so the caller must have settled that no one still uses the device.
void DestroyDevice(GlDevice* device) {
    // Deleting GL objects needs both loaded functions and a current context. If creation stopped
    // before that, there are none to delete and only the context and the record go.
    if (device->loaded && GlMakeCurrent(device)) {
        DropSwapChain(device);
        for (GlTexture* texture : device->textures) {
            GlTextureKill(texture);
            // The program may still hold the texture, so its record stays; the link is cut because
            // the device is about to be deleted.
            texture->device = nullptr;
        }
        GlVertexRelease(device);
        GlDrawRelease(device);
        // Surfaces the program still holds keep their objects, without
        // contents or device.
        for (GlSurface* surface : std::set<GlSurface*>(device->surfaces)) {
            // The loop walks a copy of the set, so it stays valid even if the set changes while
            // surfaces are killed.
            GlSurfaceKill(surface);
            surface->device = nullptr;
        }
        GlPresentRelease(device);
        const GlFns& fn = device->fn;
        GLuint framebuffers[3] = {device->drawFramebuffer, device->readFramebuffer, device->blitFramebuffer};
        fn.DeleteFramebuffers(3, framebuffers);
        // Gives the desktop back while the context and its window can still be reached.
        if (device->fullScreen)
            PlatGlSetFullScreen(device->gl, false);
    }
    // Comes after all the GL deletions above, which need this context.
    PlatGlContextDestroy(device->gl);
    GlUnregister(device);
    delete device;
}

D3d9Result CreateDevice(D3d9Object* d3d, uint32_t adapter, uint32_t deviceType, void* focusWindow, uint32_t behavior,
                        D3d9PresentParameters* parameters, D3d9Device** out) {
    // Cleared before any check, so a failing call leaves the caller with null and not an old
    // pointer.
    if (out)
        *out = nullptr;
    if (!D3dOf(d3d) || adapter || deviceType != D3DDEVTYPE_HAL || !out)
        return D3DERR_INVALIDCALL;
    // Checked before a context is made, so unsuitable parameters cost nothing to refuse. A result
    // of D3D_OK is zero and falls through.
    if (D3d9Result result = CheckParameters(parameters))
        return result;
    PlatGlContext* gl = PlatGlContextCreate(static_cast<PlatWindow*>(focusWindow));
    if (!gl)
        return D3DERR_NOTAVAILABLE;
    auto* device = new GlDevice;
    device->gl = gl;
    device->adapter = adapter;
    device->behavior = behavior;
    GlRegister(device);
    // Must be a reference, not a copy: the table is still unfilled here, and GlLoadFunctions fills
    // it on the next line.
    const GlFns& fn = device->fn;
    bool ok = GlMakeCurrent(device) && GlLoadFunctions(&device->fn);
    // Recorded apart from ok, which later steps may turn false: DestroyDevice must still delete GL
    // objects when the functions were loaded but a later step failed.
    device->loaded = ok;
    if (ok) {
        fn.GenFramebuffers(1, &device->drawFramebuffer);
        fn.GenFramebuffers(1, &device->readFramebuffer);
        fn.GenFramebuffers(1, &device->blitFramebuffer);
        // Stops at the first step that fails. DestroyDevice then still calls the release functions
        // for presenting and drawing, so those must cope with an init that failed or never ran.
        ok = GlPresentInit(device) && GlDrawInit(device) && MakeSwapChain(device, parameters);
    }
    if (!ok) {
        DestroyDevice(device);
        return D3DERR_NOTAVAILABLE;
    }
    IdentityRamp(&device->gamma);
    // Runs after MakeSwapChain has succeeded. The defaults depend on whether there is an automatic
    // depth buffer, and Reset passes the same flag.
    GlStatesDefault(&device->states, parameters->enableAutoDepthStencil);
    // The defaults are written straight into the tables, past the comparison in SetRenderState, so
    // the change has to be counted by hand.
    ++device->fragmentStates;
    *out = reinterpret_cast<D3d9Device*>(device);
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// The device

uint32_t ReleaseDevice(D3d9Device* device) {
    GlDevice* dev = GlDeviceOf(device);
    if (!dev)
        return 0;
    // The last release destroys the device at once, even if the program still holds textures or
    // surfaces of it; DestroyDevice detaches those.
    if (--dev->refs)
        return dev->refs;
    DestroyDevice(dev);
    return 0;
}

D3d9Result TestCooperativeLevel(D3d9Device* device) {
    GlDevice* dev = GlDeviceOf(device);
    // A lost device can be reset right away, so this answers "not reset" while Present answers
    // "lost". There is no phase in which the program has to wait.
    return !dev ? D3DERR_INVALIDCALL : dev->lost ? D3DERR_DEVICENOTRESET : D3D_OK;
}

uint32_t GetAvailableTextureMem(D3d9Device*) {
    // A fixed answer of 536,870,912 bytes (512 MiB). It neither asks the driver nor checks the
    // handle, and does not shrink as textures are made.
    return 512u << 20;
}

D3d9Result EvictManagedResources(D3d9Device* device) {
    // Nothing is evicted; the call only checks the handle.
    return GlDeviceOf(device) ? D3D_OK : D3DERR_INVALIDCALL;
}

D3d9Result GetDisplayMode(D3d9Device* device, uint32_t swapChain, D3d9DisplayMode* out) {
    GlDevice* dev = GlDeviceOf(device);
    if (!dev || swapChain || !out)
        return D3DERR_INVALIDCALL;
    const D3d9PresentParameters& p = dev->parameters;
    // A window shows in the desktop's mode, the usual one where the display
    // does not tell.
    if (p.windowed) {
        // Refresh rate 0 in the fallback stands for an unknown rate.
        if (!DesktopMode(out))
            *out = {1024, 768, 0, D3DFMT_X8R8G8B8};
        return D3D_OK;
    }
    *out = {p.backBufferWidth, p.backBufferHeight, p.fullScreenRefreshRate, p.backBufferFormat};
    return D3D_OK;
}

// Rebuilds the swap chain in the same context and returns the states to their defaults. The
// parameters are checked first, so a refusal leaves the old buffers and resources in place.
D3d9Result Reset(D3d9Device* device, D3d9PresentParameters* parameters) {
    GlDevice* dev = GlDeviceOf(device);
    if (!dev || !GlMakeCurrent(dev))
        return D3DERR_INVALIDCALL;
    D3d9Result result = CheckParameters(parameters);
    if (result) {
        // Refused parameters still leave the device lost: Present fails until a later Reset
        // succeeds.
        dev->lost = true;
        return result;
    }
    // Nothing of the default pool outlives a reset.
    DropSwapChain(dev);
    // Textures of other pools keep their contents. The killed ones keep their records, since the
    // program may still hold the handles.
    for (GlTexture* texture : dev->textures) {
        if (texture->pool == D3DPOOL_DEFAULT)
            GlTextureKill(texture);
    }
    for (GlSurface* surface : dev->surfaces) {
        if (surface->pool == D3DPOOL_DEFAULT)
            GlSurfaceKill(surface);
    }
    GlVertexReset(dev);
    GlForgetBound(dev);
    GlStatesDefault(&dev->states, parameters->enableAutoDepthStencil);
    ++dev->fragmentStates;
    // A reset in the middle of a scene ends it; otherwise the next BeginScene would be refused.
    dev->inScene = false;
    // MakeSwapChain has already dropped its partial buffers, so the device is left lost and
    // without targets. Another Reset may be tried from this state.
    if (!MakeSwapChain(dev, parameters)) {
        dev->lost = true;
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    dev->lost = false;
    return D3D_OK;
}

D3d9Result Present(D3d9Device* device) {
    GlDevice* dev = GlDeviceOf(device);
    if (!dev)
        return D3DERR_INVALIDCALL;
    // Tested before the context is touched, so a lost device gives the answer that sends the
    // program to Reset rather than an invalid call.
    if (dev->lost)
        return D3DERR_DEVICELOST;
    if (!GlMakeCurrent(dev) || !dev->backBuffer)
        return D3DERR_INVALIDCALL;
    GlPresentDraw(dev);
    return D3D_OK;
}

D3d9Result GetBackBuffer(D3d9Device* device, uint32_t swapChain, uint32_t index, uint32_t, D3d9Surface** out) {
    GlDevice* dev = GlDeviceOf(device);
    if (out)
        *out = nullptr;
    // There is one swap chain with one back buffer, so both numbers must be 0.
    if (!dev || swapChain || index || !out || !dev->backBuffer)
        return D3DERR_INVALIDCALL;
    // The caller receives a reference of its own and must release it, apart from those the device
    // holds.
    ++dev->backBuffer->refs;
    *out = reinterpret_cast<D3d9Surface*>(dev->backBuffer);
    return D3D_OK;
}

// The back buffer is never locked, so dialog boxes need nothing of it.
D3d9Result SetDialogBoxMode(D3d9Device* device, uint32_t) {
    return GlDeviceOf(device) ? D3D_OK : D3DERR_INVALIDCALL;
}

void SetGammaRamp(D3d9Device* device, uint32_t, uint32_t, const D3d9GammaRamp* ramp) {
    GlDevice* dev = GlDeviceOf(device);
    if (dev && ramp) {
        // The ramp is copied, so the caller may discard its own; the flag marks the copy as not
        // yet taken up by presenting.
        dev->gamma = *ramp;
        dev->gammaChanged = true;
    }
}

void GetGammaRamp(D3d9Device* device, uint32_t, D3d9GammaRamp* ramp) {
    GlDevice* dev = GlDeviceOf(device);
    if (dev && ramp)
        *ramp = dev->gamma;
}


D3d9Result BeginScene(D3d9Device* device) {
    GlDevice* dev = GlDeviceOf(device);
    // Scenes do not nest. BeginScene and EndScene only keep this flag, and a call out of turn is
    // refused without changing it.
    if (!dev || dev->inScene)
        return D3DERR_INVALIDCALL;
    dev->inScene = true;
    return D3D_OK;
}

D3d9Result EndScene(D3d9Device* device) {
    GlDevice* dev = GlDeviceOf(device);
    if (!dev || !dev->inScene)
        return D3DERR_INVALIDCALL;
    dev->inScene = false;
    return D3D_OK;
}

D3d9Result SetTransform(D3d9Device* device, uint32_t state, const float matrix[16]) {
    GlDevice* dev = GlDeviceOf(device);
    // The state number is itself the index into the table, so the table's size limits which
    // transforms can be set.
    if (!dev || !matrix || state >= dev->states.transforms.size())
        return D3DERR_INVALIDCALL;
    std::copy(matrix, matrix + 16, dev->states.transforms[state].begin());
    return D3D_OK;
}

// A viewport lies within the render target.
D3d9Result SetViewport(D3d9Device* device, const D3d9Viewport* viewport) {
    GlDevice* dev = GlDeviceOf(device);
    if (!dev || !viewport || !dev->renderTarget)
        return D3DERR_INVALIDCALL;
    const GlSurface* target = dev->renderTarget;
    // The sums are made in 64 bits: x 0xFFFFFFFF with width 2 would wrap to 1 in 32 bits and pass.
    // The depth tests are written as negated comparisons so that a NaN, for which every comparison
    // is false, is refused.
    if ((uint64_t)viewport->x + viewport->width > target->width ||
        (uint64_t)viewport->y + viewport->height > target->height || !(viewport->minZ >= 0.0f) ||
        !(viewport->maxZ <= 1.0f) || viewport->minZ > viewport->maxZ)
        return D3DERR_INVALIDCALL;
    dev->viewport = *viewport;
    ++dev->drawStates;
    return D3D_OK;
}

D3d9Result SetMaterial(D3d9Device* device, const D3d9Material* material) {
    GlDevice* dev = GlDeviceOf(device);
    if (!dev || !material)
        return D3DERR_INVALIDCALL;
    dev->states.material = *material;
    return D3D_OK;
}

D3d9Result SetClipPlane(D3d9Device* device, uint32_t index, const float plane[4]) {
    GlDevice* dev = GlDeviceOf(device);
    // The array size is the bound, so index 0 is the first plane and an index equal to the size is
    // refused.
    if (!dev || !plane || index >= dev->states.clipPlanes.size())
        return D3DERR_INVALIDCALL;
    std::copy(plane, plane + 4, dev->states.clipPlanes[index].begin());
    ++dev->drawStates;
    return D3D_OK;
}

D3d9Result SetRenderState(D3d9Device* device, uint32_t state, uint32_t value) {
    GlDevice* dev = GlDeviceOf(device);
    if (!dev || state >= dev->states.render.size())
        return D3DERR_INVALIDCALL;
    // Counted only when the value differs, so a program that sets the same state again causes no
    // new translation work. The value itself is not checked here.
    if (dev->states.render[state] != value)
        ++dev->fragmentStates;
    dev->states.render[state] = value;
    return D3D_OK;
}


D3d9Result SetTextureStageState(D3d9Device* device, uint32_t stage, uint32_t type, uint32_t value) {
    GlDevice* dev = GlDeviceOf(device);
    // The length of the first stage's row serves as the limit for the type in all stages.
    if (!dev || stage >= dev->states.stage.size() || type >= dev->states.stage[0].size())
        return D3DERR_INVALIDCALL;
    if (dev->states.stage[stage][type] != value)
        ++dev->fragmentStates;
    dev->states.stage[stage][type] = value;
    return D3D_OK;
}

D3d9Result SetSamplerState(D3d9Device* device, uint32_t sampler, uint32_t type, uint32_t value) {
    GlDevice* dev = GlDeviceOf(device);
    if (!dev || sampler >= dev->states.sampler.size() || type >= dev->states.sampler[0].size())
        return D3DERR_INVALIDCALL;
    // Sampler changes go into drawStates, unlike render and stage states, which go into
    // fragmentStates.
    if (dev->states.sampler[sampler][type] != value)
        ++dev->drawStates;
    dev->states.sampler[sampler][type] = value;
    return D3D_OK;
}

D3d9Result ValidateDevice(D3d9Device* device, uint32_t* passes) {
    // One pass is reported for any combination of states, and is written even when the handle is
    // refused.
    if (passes)
        *passes = 1;
    return GlDeviceOf(device) ? D3D_OK : D3DERR_INVALIDCALL;
}

D3d9Result SetFvf(D3d9Device* device, uint32_t fvf) {
    GlDevice* dev = GlDeviceOf(device);
    if (!dev)
        return D3DERR_INVALIDCALL;
    dev->states.fvf = fvf;
    // A vertex format and a declaration exclude each other, so setting the format clears the
    // declaration; a leftover one would compete with it.
    dev->states.declaration = nullptr;
    return D3D_OK;
}

// Positions and counts are in registers of four floats. With N = 128, first 30 and count 2 end at
// 32 * 4 = 128 and fit, while first 31 ends at 132 and is refused. Nothing is stored on refusal,
// and the 64-bit sum keeps a huge first from wrapping round.
template <size_t N>
D3d9Result StoreConstants(std::array<float, N>* store, uint32_t first, const float* values, uint32_t count) {
    if (!values || ((uint64_t)first + count) * 4 > N)
        return D3DERR_INVALIDCALL;
    std::copy(values, values + (size_t)count * 4, store->begin() + (size_t)first * 4);
    return D3D_OK;
}

D3d9Result SetPixelShaderConstantF(D3d9Device* device, uint32_t first, const float* values, uint32_t count) {
    GlDevice* dev = GlDeviceOf(device);
    if (!dev)
        return D3DERR_INVALIDCALL;
    // Counted before the range check and without comparing values, so each call on a live device
    // is taken as a change.
    ++dev->drawStates;
    return StoreConstants(&dev->states.pixelConstants, first, values, count);
}









// Filled by position, so the order must follow the members of D3d9Api exactly. Swapping two
// entries of the same signature, such as BeginScene and EndScene, would compile and call the wrong
// one.
const D3d9Api s_api = {
    Create,
    ReleaseObject,
    GetAdapterCount,
    GetDeviceCaps,
    GetAdapterIdentifier,
    GetAdapterModeCount,
    EnumAdapterModes,
    GetAdapterDisplayMode,
    CheckDeviceFormat,
    CheckDepthStencilMatch,
    CheckDeviceMultiSampleType,
    CreateDevice,
    ReleaseDevice,
    TestCooperativeLevel,
    GetAvailableTextureMem,
    EvictManagedResources,
    GetDisplayMode,
    Reset,
    Present,
    GetBackBuffer,
    SetDialogBoxMode,
    SetGammaRamp,
    GetGammaRamp,
    GlCreateTexture,
    GlCreateCubeTexture,
    GlCreateVertexBuffer,
    GlCreateIndexBuffer,
    GlCreateRenderTarget,
    GlCreateDepthStencilSurface,
    GlCreateOffscreenPlainSurface,
    GlUpdateTexture,
    GlGetRenderTargetData,
    GlStretchRect,
    GlSetRenderTarget,
    GlSetDepthStencilSurface,
    GlGetDepthStencilSurface,
    BeginScene,
    EndScene,
    GlClear,
    SetTransform,
    SetViewport,
    SetMaterial,
    SetClipPlane,
    SetRenderState,
    GlSetTexture,
    SetTextureStageState,
    SetSamplerState,
    ValidateDevice,
    GlDrawPrimitive,
    GlDrawIndexedPrimitive,
    GlDrawPrimitiveUp,
    GlCreateVertexDeclaration,
    GlSetVertexDeclaration,
    SetFvf,
    GlCreateVertexShader,
    GlSetVertexShader,
    GlSetVertexShaderConstantF,
    GlCreatePixelShader,
    GlSetPixelShader,
    SetPixelShaderConstantF,
    GlSetStreamSource,
    GlSetIndices,
    GlReleaseBuffer,
    GlLockBuffer,
    GlUnlockBuffer,
    GlReleaseTexture,
    GlGetLevelCount,
    GlGetLevelDesc,
    GlGetSurfaceLevel,
    GlLockRect,
    GlUnlockRect,
    GlAddDirtyRect,
    GlSetLod,
    GlReleaseSurface,
    GlGetDesc,
    GlLockSurface,
    GlUnlockSurface,
    GlReleaseVertexDecl,
    GlReleaseShader,
};

}  // namespace

// The set keeps only the address and does not own the object: whoever registers it must unregister
// it before deleting it.
void GlRegister(GlObject* object) {
    s_live.insert(object);
}

void GlUnregister(GlObject* object) {
    s_live.erase(object);
}

// The address is looked up before kind is read, so a stale pointer is never followed. The pointer
// is taken as a GlObject directly, so that base must lie at the start of a registered record.
bool GlIsLive(const void* object, GlKind kind) {
    auto* rec = static_cast<const GlObject*>(object);
    return rec && s_live.count(rec) && rec->kind == kind;
}

// The device counterpart of D3dOf: null for a handle that is null, destroyed or of another kind.
GlDevice* GlDeviceOf(D3d9Device* device) {
    return GlIsLive(device, GL_KIND_DEVICE) ? reinterpret_cast<GlDevice*>(device) : nullptr;
}

// GL calls act on the current context, so this must succeed before any are made for the device. It
// does not check the handle; callers pass a record that GlDeviceOf or creation has given them.
bool GlMakeCurrent(GlDevice* device) {
    return PlatGlMakeCurrent(device->gl);
}

// The table is a constant that lives as long as the program, so the caller must not free it.
const D3d9Api* D3d9GlApi() {
    return &s_api;
}

// Holds for the whole program, not one device. While on, GetAdapterDisplayMode answers "device
// lost" and a windowed GetDisplayMode falls back to 1024 by 768.
void D3d9GlSimulateNoDesktopMode(bool on) {
    s_noDesktopMode = on;
}

// Only the flag is set; contents and bindings stay until the program calls Reset, which drops the
// default pool as after a real loss.
void D3d9GlSimulateLoss(D3d9Device* device) {
    if (GlDevice* dev = GlDeviceOf(device))
        dev->lost = true;
}
