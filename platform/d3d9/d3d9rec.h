// The recording implementation of the Direct3D-9-shaped service: buffers,
// textures and surfaces live in memory, every call is written to a log and
// every state to a store, the adapters follow a profile, and failures are
// scripted. Device loss is real enough for the back end's rules: a lost
// device presents nothing until it is reset, and a reset kills every
// resource of the default pool while managed ones survive.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d9/d3d9.h"

struct D3d9RecAdapter {
    D3d9Caps caps = {};
    bool capsFail = false;  // GetDeviceCaps answers D3DERR_INVALIDCALL
    D3d9AdapterIdentifier identifier = {};
    D3d9DisplayMode desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
    std::vector<D3d9DisplayMode> modes;  // the X8R8G8B8 modes
    std::vector<uint32_t> textureFormats;
    std::vector<uint32_t> renderTargetFormats;
    std::vector<uint32_t> depthFormats;
    uint32_t multiSampleTypes = 0;      // bit n: n samples, maskable
    uint32_t nonMaskableQualities = 0;  // quality levels; 0: not offered
};

struct D3d9RecProfile {
    std::vector<D3d9RecAdapter> adapters;
    uint32_t availableTextureMem = 512u << 20;
};

// One HAL adapter: hardware transform, vertex shaders 1.1, pixel shaders
// 2.0, anisotropy 16, 4x multisampling, the common texture formats, D24S8
// and D16, and four display modes.
D3d9RecProfile D3d9RecDefaultProfile();
void D3d9RecSetProfile(const D3d9RecProfile& profile);
const D3d9RecProfile& D3d9RecGetProfile();

// A scripted failure: the next matching calls of the operation (by its
// Direct3D name, "CreateDevice", "Reset", "Present", "Lock", "LockRect",
// "CreateVertexBuffer" ...) answer the result. -1 matches anything.
struct D3d9RecFailure {
    std::string op;
    D3d9Result result = E_FAIL;
    uint32_t times = 1;           // 0: every matching call
    int64_t depthFormat = -1;     // CreateDevice, Reset: the automatic depth format
    int64_t behavior = -1;        // CreateDevice: the behaviour flags
    int64_t pool = -1;            // resource creation: the pool
};
void D3d9RecFail(const D3d9RecFailure& failure);

// The calls made since the last clear, one line each: the call with its
// arguments, then " -> " and the object made or a failure code.
const std::vector<std::string>& D3d9RecLog();
void D3d9RecClearLog();
// Lines of the log that start with any of the prefixes.
std::vector<std::string> D3d9RecLogFiltered(const std::vector<std::string>& prefixes);

// Everything set on a device, as Direct3D would hold it.
struct D3d9RecState {
    uint32_t adapter = 0;
    uint32_t behavior = 0;
    D3d9PresentParameters parameters = {};
    bool lost = false;
    bool inScene = false;
    bool dialogBoxMode = false;
    uint32_t presents = 0;
    uint32_t resets = 0;
    std::map<uint32_t, uint32_t> renderStates;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> samplerStates;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> stageStates;
    std::map<uint32_t, std::array<float, 16>> transforms;
    std::map<uint32_t, std::array<float, 4>> clipPlanes;
    D3d9Viewport viewport = {};
    D3d9Material material = {};
    D3d9GammaRamp gamma = {};
    std::vector<float> vertexConstants = std::vector<float>(256 * 4);
    std::vector<float> pixelConstants = std::vector<float>(32 * 4);
    D3d9Texture* textures[16] = {};
    D3d9Buffer* stream = nullptr;
    uint32_t streamOffset = 0;
    uint32_t streamStride = 0;
    D3d9Buffer* indices = nullptr;
    uint32_t fvf = 0;
    D3d9VertexDecl* declaration = nullptr;
    D3d9Shader* vertexShader = nullptr;
    D3d9Shader* pixelShader = nullptr;
    D3d9Surface* renderTarget = nullptr;
    D3d9Surface* depthStencil = nullptr;
};
const D3d9RecState* D3d9RecDeviceState(D3d9Device* device);
// The device made last, or null.
D3d9Device* D3d9RecLastDevice();

// What a resource is: its log name ("vb1", "tex2" ...), pool, size in bytes,
// and whether a reset has killed it.
struct D3d9RecResource {
    std::string name;
    uint32_t pool = 0;
    uint32_t usage = 0;
    uint32_t bytes = 0;
    bool dead = false;
    uint32_t refs = 0;
};
D3d9RecResource D3d9RecBufferInfo(D3d9Buffer* buffer);
D3d9RecResource D3d9RecTextureInfo(D3d9Texture* texture);
// The bytes of a buffer (null once dead).
const uint8_t* D3d9RecBufferBytes(D3d9Buffer* buffer);
// The elements of a declaration, end marker included.
std::vector<D3d9VertexElement> D3d9RecDeclElements(D3d9VertexDecl* declaration);
// Objects made and not yet released, of every kind, the Direct3D object and
// devices included.
uint32_t D3d9RecLiveObjects();

// Forgets the log, the failures and the name counters and restores the
// default profile. Objects still alive are reported and freed.
void D3d9RecReset();
