// The binding to the rendering library, the adapter list with its caps word,
// compatibility flags and video memory, and the adapter and mode queries.
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/strconv.h"
#include "engine/gr/dx9/dx9int.h"

namespace {

constexpr uint32_t DX_MEGABYTE_SHIFT = 20;
// Megabytes that still fit the 32-bit byte count.
constexpr uint32_t DX_MAX_VIDEO_MEGABYTES = 4095;
// Fixed slot count given to an adapter that keeps its vertex shaders; no caps field is read for
// it.
constexpr uint32_t DX_VERTEX_SHADER_SLOTS = 128;
// The constant count an adapter reports is held between this and the maximum below, so 32 becomes
// 96 and 8192 becomes 256.
constexpr uint32_t DX_MIN_VERTEX_CONSTANTS = 96;
constexpr uint32_t DX_MAX_VERTEX_CONSTANTS = 256;
// Cannot collide with a computed size: the largest, 4095 megabytes, is 0xFFF00000 bytes.
constexpr uint32_t DX_VIDEO_MEMORY_UNSET = 0xFFFFFFFF;

// Quality levels by antialiasing level for non-maskable multisampling.
constexpr uint32_t s_qualityNvidia[5] = {0, 0, 1, 2, 2};
constexpr uint32_t s_qualityOther[5] = {0, 0, 0, 1, 1};
constexpr uint32_t DX_VENDOR_NVIDIA = 0x10DE;

// State shared by the whole binding. The api and d3d pointers are filled in that order by
// DxLoadLibrary and cleared by Unload, and d3d is non-null only while api is.
struct DxBinding {
    const D3d9Api* api = nullptr;  // the loaded library
    D3d9Object* d3d = nullptr;
    // Counts DxAddRef calls only. DxGetDirect3D can load the library while this is still zero.
    uint32_t refCount = 0;
    TArray<DxAdapter> adapters;
    // Survives Unload, so a reload reuses the figure; only IDxBindingShutdown resets it.
    uint32_t videoMemory = DX_VIDEO_MEMORY_UNSET;

    ~DxBinding() { ASSERT(!refCount); }
};

DxBinding s_binding;

// Works from any partly loaded state, because each pointer is tested first. The object goes before
// the library, since releaseObject is reached through the api table. Nulling both pointers lets a
// later DxLoadLibrary start over.
void Unload() {
    s_binding.adapters.SetCapacity(0, 0);
    if (s_binding.d3d)
        s_binding.api->releaseObject(s_binding.d3d);
    s_binding.d3d = nullptr;
    if (s_binding.api)
        D3d9Unload(s_binding.api);
    s_binding.api = nullptr;
}

// Direct3D keeps a shader type tag in the upper half, so only the lower half can be compared as a
// version: 0xFFFF0200 gives 0x200, which is 2.0.
uint32_t VersionOf(uint32_t versionWord) {
    return versionWord & 0xFFFF;
}

// The display diagnostics report the memory as text whose leading number,
// in C's bases, counts megabytes.
uint32_t DiagnosticVideoMemory() {
    const char* text = D3d9GetDisplayMemoryText();
    // Base 0 takes the radix from the prefix, so "0x100" reads as 256 and "256" as 256. Missing
    // text counts as 0 megabytes.
    uint32_t megabytes = text ? StrToUnsignedA(text, nullptr, 0) : 0;
    // Without the limit, 4096 megabytes shifted by 20 would wrap to 0 bytes.
    if (megabytes > DX_MAX_VIDEO_MEGABYTES)
        megabytes = DX_MAX_VIDEO_MEGABYTES;
    return megabytes << DX_MEGABYTE_SHIFT;
}

// Computed once for the process and shared by all adapters.
uint32_t VideoMemory(uint32_t compatFlags) {
    // The flags of the first adapter to get here decide the size for all later ones. If both size
    // flags are set, 16 MB wins.
    if (s_binding.videoMemory == DX_VIDEO_MEMORY_UNSET) {
        if (compatFlags & COMPAT_VIDMEM_16MB)
            s_binding.videoMemory = 16u << DX_MEGABYTE_SHIFT;
        else if (compatFlags & COMPAT_VIDMEM_64MB)
            s_binding.videoMemory = 64u << DX_MEGABYTE_SHIFT;
        else
            s_binding.videoMemory = DiagnosticVideoMemory();
    }
    return s_binding.videoMemory;
}

// Depends on its arguments alone. The antialiasing and vertex constant bits are not set here;
// DxAdapterApplyCaps and AddAntialiasing add them afterwards.
uint32_t CapsWord(const D3d9Caps& caps, uint32_t deviceType, uint32_t compatFlags) {
    uint32_t word = DX_CAPS_ALWAYS;
    if (deviceType == D3DDEVTYPE_HAL) {
        word |= DX_CAPS_HAL;
        if (caps.devCaps & D3DDEVCAPS_HWRASTERIZATION)
            word |= DX_CAPS_HW_RASTER;
        if (caps.devCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
            word |= DX_CAPS_HW_TRANSFORM;
    } else if (deviceType == D3DDEVTYPE_REF) {
        word |= DX_CAPS_REFERENCE;
    }
    if (caps.caps2 & D3DCAPS2_FULLSCREENGAMMA)
        word |= DX_CAPS_GAMMA;
    // The bits accumulate: a maximum of 8 sets the 4 and 8 bits but not 16. The compatibility flag
    // suppresses all three.
    if (!(compatFlags & COMPAT_NO_ANISOTROPY) && (caps.textureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC)) {
        if (caps.maxAnisotropy >= 4)
            word |= DX_CAPS_ANISOTROPY_4;
        if (caps.maxAnisotropy >= 8)
            word |= DX_CAPS_ANISOTROPY_8;
        if (caps.maxAnisotropy >= 16)
            word |= DX_CAPS_ANISOTROPY_16;
    }
    if (caps.textureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR)
        word |= DX_CAPS_TRILINEAR;
    if (caps.cubeTextureFilterCaps & D3DPTFILTERCAPS_MIPFPOINT)
        word |= DX_CAPS_CUBE_MIP_POINT;
    // These bits accumulate too: version 2.0 (0x200) also sets the 1.1 and 1.4 bits.
    uint32_t pixelShader = VersionOf(caps.pixelShaderVersion);
    if (pixelShader >= 0x101)
        word |= DX_CAPS_PIXEL_SHADER_11;
    if (pixelShader >= 0x104)
        word |= DX_CAPS_PIXEL_SHADER_14;
    if (pixelShader >= 0x200)
        word |= DX_CAPS_PIXEL_SHADER_20;
    if (VersionOf(caps.vertexShaderVersion) >= 0x101)
        word |= DX_CAPS_VERTEX_SHADERS;
    // Direct3D states the power-of-two rule as a restriction, so a clear POW2 bit means free
    // sizes. The conditional bit is accepted as well, although it allows them only under limits.
    if ((caps.textureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) || !(caps.textureCaps & D3DPTEXTURECAPS_POW2))
        word |= DX_CAPS_NON_POW2;
    return word;
}

// Asks about full-screen use (the 0 argument) of an X8R8G8B8 surface. The qualityLevels pointer
// may be null when only the yes or no matters.
bool MultiSampleOk(DxAdapter* adapter, uint32_t type, uint32_t* qualityLevels) {
    return !D3d9Failed(s_binding.api->checkDeviceMultiSampleType(s_binding.d3d, adapter->ordinal, adapter->deviceType,
                                                                 D3DFMT_X8R8G8B8, 0, type, qualityLevels));
}

// Adds to devCaps and then tests it, so the caller must have stored a fresh caps word first.
void AddAntialiasing(DxAdapter* adapter) {
    static const struct {
        uint32_t type;
        uint32_t caps;
    } s_levels[] = {
        {D3DMULTISAMPLE_2_SAMPLES, DX_CAPS_ANTIALIAS_1},
        {D3DMULTISAMPLE_3_SAMPLES, DX_CAPS_ANTIALIAS_2},
        {D3DMULTISAMPLE_4_SAMPLES, DX_CAPS_ANTIALIAS_3},
        {D3DMULTISAMPLE_8_SAMPLES, DX_CAPS_ANTIALIAS_4},
    };
    adapter->nonMaskable = 0;
    adapter->qualityTable = nullptr;
    // Each sample count is asked for separately, so gaps are possible, such as 2 and 4 samples
    // without 3.
    for (const auto& level : s_levels) {
        if (MultiSampleOk(adapter, level.type, nullptr))
            adapter->devCaps |= level.caps;
    }
    // Eight samples alone do not count: without 2, 3 or 4 the quality levels
    // of the non-maskable type stand in.
    if (adapter->devCaps & (DX_CAPS_ANTIALIAS_1 | DX_CAPS_ANTIALIAS_2 | DX_CAPS_ANTIALIAS_3))
        return;
    uint32_t qualities = 0;
    if (!MultiSampleOk(adapter, D3DMULTISAMPLE_NONMASKABLE, &qualities))
        return;
    adapter->devCaps |= DX_CAPS_ANTIALIAS_1;
    adapter->nonMaskable = 1;
    if (adapter->vendorId == DX_VENDOR_NVIDIA) {
        adapter->qualityTable = s_qualityNvidia;
        if (qualities >= 1)
            adapter->devCaps |= DX_CAPS_ANTIALIAS_2;
        if (qualities > 1)
            adapter->devCaps |= DX_CAPS_ANTIALIAS_3;
    } else {
        adapter->qualityTable = s_qualityOther;
        if (qualities > 0)
            adapter->devCaps |= DX_CAPS_ANTIALIAS_3;
    }
}

// An adapter that fails a test here is left out, so list positions can differ from ordinals: if
// ordinal 0 is skipped, ordinal 1 lands at index 0.
void AddAdapter(uint32_t ordinal, uint32_t deviceType) {
    D3d9Caps caps = {};
    if (D3d9Failed(s_binding.api->getDeviceCaps(s_binding.d3d, ordinal, deviceType, &caps)))
        return;
    bool hal = deviceType == D3DDEVTYPE_HAL;
    // The hardware rasterization bit must agree with the device type: a HAL device needs it, and
    // another type must not have it.
    if (hal != ((caps.devCaps & D3DDEVCAPS_HWRASTERIZATION) != 0))
        return;
    DxAdapter& adapter = s_binding.adapters.Add(DxAdapter{});
    adapter.ordinal = ordinal;
    adapter.deviceType = deviceType;
    adapter.userClipPlanes = caps.maxUserClipPlanes;
    adapter.pixelShaderVersion = caps.pixelShaderVersion;
    // A stage needs both a blend stage and a texture, so the smaller limit holds: 8 stages with 4
    // textures give 4.
    adapter.textureStages = caps.maxTextureBlendStages < caps.maxSimultaneousTextures ? caps.maxTextureBlendStages
                                                                                      : caps.maxSimultaneousTextures;
    adapter.vertexShaderVersion = caps.vertexShaderVersion;
    adapter.maxTextureWidth = caps.maxTextureWidth;
    adapter.maxTextureHeight = caps.maxTextureHeight;
    // Has to precede VideoMemory and DxAdapterApplyCaps, which both act on compatFlags.
    DxCompatDetect(&adapter);
    if (!adapter.userClipPlanes)
        adapter.compatFlags |= COMPAT_NO_USER_CLIP_PLANES;
    adapter.videoMemory = VideoMemory(adapter.compatFlags);

    DxAdapterApplyCaps(&adapter, caps);
}

void EnumerateAdapters() {
    ASSERT(s_binding.d3d);
    // Starts from an empty list, so enumerating again does not append duplicates.
    s_binding.adapters.SetCount(0);
    uint32_t count = s_binding.api->getAdapterCount(s_binding.d3d);
    for (uint32_t ordinal = 0; ordinal < count; ++ordinal)
        AddAdapter(ordinal, D3DDEVTYPE_HAL);
    s_binding.adapters.SetCapacity(s_binding.adapters.Count(), s_binding.adapters.Count());
}

// Returns null past the end. The pointer leads into the list and is good only until the list is
// rebuilt or unloaded.
const DxAdapter* AdapterAt(uint32_t index) {
    return index < s_binding.adapters.Count() ? &s_binding.adapters[index] : nullptr;
}

// What the rendering service refuses goes to the program's log.
void DeviceMessage(const char* text) {
    LogMsg(LOG_ERROR, "%s", text);
}

}  // namespace

// Builds the caps word, then lets the compatibility flags override it; the order of the steps
// matters. The ordinal, device type and compatFlags must already be set. Previous devCaps are
// replaced, not merged.
void DxAdapterApplyCaps(DxAdapter* adapter, const D3d9Caps& caps) {
    uint32_t word = CapsWord(caps, adapter->deviceType, adapter->compatFlags);
    // Forces vertex shaders 1.1 and the transform bit on whatever the caps say. The pixel shader
    // rule below can still take the vertex shader bit away again.
    if (adapter->compatFlags & COMPAT_VERTEX_SHADER_11) {
        ASSERTMSG(adapter->compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING,
                  "device->compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING");
        adapter->vertexShaderVersion = D3d9VsVersion(1, 1);
        word |= DX_CAPS_VERTEX_SHADERS | DX_CAPS_HW_TRANSFORM;
    }
    // Vertex shaders go without pixel shaders 1.1 before the rule that
    // hides pixel shaders 1.1 runs.
    if ((word & DX_CAPS_VERTEX_SHADERS) && !(word & DX_CAPS_PIXEL_SHADER_11))
        word &= ~DX_CAPS_VERTEX_SHADERS;
    if (adapter->compatFlags & COMPAT_NO_PIXEL_SHADER_11)
        word &= ~DX_CAPS_PIXEL_SHADER_11;
    if (adapter->compatFlags & COMPAT_NO_VERTEX_SHADERS)
        word &= ~DX_CAPS_VERTEX_SHADERS;
    // Cleared first, so an adapter that lost its vertex shaders reports zero slots and constants.
    adapter->vertexShaderSlots = 0;
    adapter->vertexShaderConstants = 0;
    if (word & DX_CAPS_VERTEX_SHADERS) {
        word |= DX_CAPS_VERTEX_CONSTANTS;
        adapter->vertexShaderSlots = DX_VERTEX_SHADER_SLOTS;
        uint32_t constants = caps.maxVertexShaderConst;
        if (constants < DX_MIN_VERTEX_CONSTANTS)
            constants = DX_MIN_VERTEX_CONSTANTS;
        if (constants > DX_MAX_VERTEX_CONSTANTS)
            constants = DX_MAX_VERTEX_CONSTANTS;
        adapter->vertexShaderConstants = constants;
    }
    // Must be stored before AddAntialiasing, which ORs its bits into this field.
    adapter->devCaps = word;
    if (!(adapter->compatFlags & COMPAT_NO_ANTIALIASING))
        AddAntialiasing(adapter);
}

// Loads in two steps, each skipped if already done. If create fails, the library stays loaded and
// the next call retries only that step. Adapters are enumerated once per created object.
uint32_t DxLoadLibrary() {
    if (!s_binding.api) {
        s_binding.api = D3d9Load();
        if (!s_binding.api)
            return 0;
        D3d9SetMessageProc(DeviceMessage);
    }
    if (!s_binding.d3d) {
        s_binding.d3d = s_binding.api->create(D3D_SDK_VERSION);
        if (!s_binding.d3d)
            return 0;
        EnumerateAdapters();
    }
    return 1;
}

D3d9Object* DxGetDirect3D() {
    if (!s_binding.d3d)
        DxLoadLibrary();
    return s_binding.d3d;
}

// Does not load anything: the library must already be loaded.
const D3d9Api& DxApi() {
    ASSERT(s_binding.api);
    return *s_binding.api;
}

// The count rises even when loading fails and 0 is returned, so that call also needs its
// DxRelease.
uint32_t DxAddRef() {
    ++s_binding.refCount;
    return DxGetDirect3D() ? 1 : 0;
}

// The last release unloads at once, which invalidates pointers into the adapter list.
void DxRelease() {
    ASSERTMSG(s_binding.refCount, "m_refCount");
    if (!--s_binding.refCount)
        Unload();
}

// Hands out a copy, which outlives an unload. It does not trigger loading, so with no list yet it
// returns 0 and leaves dest untouched.
uint32_t DxAdapterCopy(uint32_t index, DxAdapter* dest) {
    const DxAdapter* adapter = AdapterAt(index);
    if (!adapter)
        return 0;
    *dest = *adapter;
    return 1;
}

void DxCheckFailed(D3d9Result result, const char* file, int line) {
    // Shared by all calls and overwritten by each; the longest text takes 37 bytes with its
    // terminator.
    static char s_text[64];
    StrPrintfA(s_text, sizeof(s_text), "!FAILED(result), result = 0x%x", result);
    AssertFail(s_text, file, line);
}

// The adapter a query names, or why there is none.
static_assert(DDI_ENUM_ADAPTER_ADAPTER == DDI_ENUM_MODE_ADAPTER, "both queries name the adapter alike");
// Loads the library on demand. A null return always comes with a result other than DDI_RESULT_OK,
// which the callers pass straight on.
static const DxAdapter* QueriedAdapter(const uint8_t* record, uint32_t* result) {
    *result = DDI_RESULT_OK;
    if (!DxGetDirect3D()) {
        *result = DDI_RESULT_NO_D3D;
        return nullptr;
    }
    // The record holds a position in the adapter list, not a Direct3D ordinal.
    const DxAdapter* adapter = AdapterAt(DxCmdU32(record, DDI_ENUM_ADAPTER_ADAPTER));
    if (!adapter)
        *result = DDI_RESULT_NO_DEVICE;
    return adapter;
}

uint32_t DxCmdGetAdapter(const uint8_t* record) {
    uint32_t result;
    const DxAdapter* adapter = QueriedAdapter(record, &result);
    if (!adapter)
        return result;
    D3d9AdapterIdentifier identifier = {};
    DX_CHECK(s_binding.api->getAdapterIdentifier(s_binding.d3d, adapter->ordinal, 0, &identifier));
    // Guarantees a terminator before Utf8Decode reads the text.
    identifier.description[sizeof(identifier.description) - 1] = 0;
    uint32_t chars = DxCmdU32(record, DDI_ENUM_ADAPTER_NAME_CHARS);
    char16_t* name = DxCmdAddress<char16_t>(record, DDI_ENUM_ADAPTER_NAME);
    if (name && chars)
        Utf8Decode(name, identifier.description, chars);
    // The record carries addresses to write to; a null one means the caller does not want that
    // answer.
    uint32_t* caps = DxCmdAddress<uint32_t>(record, DDI_ENUM_ADAPTER_FLAGS);
    uint32_t* memory = DxCmdAddress<uint32_t>(record, DDI_ENUM_ADAPTER_INFO);
    if (caps)
        *caps = adapter->devCaps;
    if (memory)
        *memory = adapter->videoMemory;
    return DDI_RESULT_OK;
}

uint32_t DxCmdGetMode(const uint8_t* record) {
    uint32_t result;
    const DxAdapter* adapter = QueriedAdapter(record, &result);
    if (!adapter)
        return result;
    uint32_t mode = DxCmdU32(record, DDI_ENUM_MODE_MODE);
    // Modes are numbered from 0, so a caller can count upward until DDI_RESULT_NO_MORE.
    if (mode >= s_binding.api->getAdapterModeCount(s_binding.d3d, adapter->ordinal, D3DFMT_X8R8G8B8))
        return DDI_RESULT_NO_MORE;
    D3d9DisplayMode display = {};
    DX_CHECK(s_binding.api->enumAdapterModes(s_binding.d3d, adapter->ordinal, D3DFMT_X8R8G8B8, mode, &display));
    // The modes listed are the 32-bit ones, whatever the desktop's depth.
    uint32_t bits = display.format >= D3DFMT_R8G8B8 && display.format <= D3DFMT_X8R8G8B8 ? 24 : 16;
    const struct {
        uint32_t offset;
        uint32_t value;
    } answers[] = {
        {DDI_ENUM_MODE_WIDTH, display.width},
        {DDI_ENUM_MODE_HEIGHT, display.height},
        {DDI_ENUM_MODE_COLOR_BITS, bits},
        {DDI_ENUM_MODE_REFRESH, display.refreshRate},
    };
    for (const auto& answer : answers) {
        uint32_t* out = DxCmdAddress<uint32_t>(record, answer.offset);
        if (out)
            *out = answer.value;
    }
    return DDI_RESULT_OK;
}

// Unloads whatever references remain. Zeroing the count also satisfies the check in the DxBinding
// destructor, and resetting the memory size makes the next load work it out afresh.
void IDxBindingShutdown() {
    s_binding.refCount = 0;
    Unload();
    s_binding.videoMemory = DX_VIDEO_MEMORY_UNSET;
}
