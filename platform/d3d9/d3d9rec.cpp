// The recording device: resources in memory, a call log, a state store, an
// adapter profile and scripted failures.
#include "platform/d3d9/d3d9rec.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/d3d9/d3d9impint.h"

namespace {

// The order matters: Reset takes the kinds from KIND_BUFFER to KIND_SURFACE to be RecResource
// objects and casts on that alone. A new kind that derives from RecResource belongs inside this
// range, and one that derives straight from RecObject outside it, or the cast would read fields
// that the object does not have.
enum RecKind { KIND_OBJECT, KIND_DEVICE, KIND_BUFFER, KIND_TEXTURE, KIND_SURFACE, KIND_DECL, KIND_SHADER };

struct RecDevice;

// The common head of whatever the API hands out. A handle is the object's own address cast to an
// opaque pointer type, and As turns it back by way of RecObject, so the types below have to keep
// RecObject at the start of a single line of inheritance. A new object carries one reference,
// which belongs to its creator.
struct RecObject {
    RecKind kind;
    std::string name;
    uint32_t refs = 1;
    explicit RecObject(RecKind k) : kind(k) {}
    // Destroy and D3d9RecReset delete through a RecObject pointer, so the destructor must be
    // virtual for the vectors of the derived types to be freed.
    virtual ~RecObject() = default;
};

// A resource of a device; a reset kills those of the default pool.
struct RecResource : RecObject {
    // Compared with the device under reset and copied into level surfaces, but not followed. A
    // resource holds no reference on its device and may outlive it, so code that wants to read
    // through this pointer would first have to look it up in s_live.
    RecDevice* device;
    uint32_t pool;
    uint32_t usage;
    // Set by a reset and not cleared again. A dead resource stays in s_live with its name and
    // reference count until its holder releases it, so calls can still identify it and refuse it,
    // and the log names it properly instead of as "stale".
    bool dead = false;
    RecResource(RecKind k, RecDevice* d, uint32_t p, uint32_t u) : RecObject(k), device(d), pool(p), usage(u) {}
    virtual void Kill() { dead = true; }
};

struct RecBuffer : RecResource {
    bool index;
    // Stays at the created size after Kill has dropped the bytes, so D3d9RecBufferInfo still
    // reports what was asked for. Code that indexes `bytes` up to this length must check `dead`
    // first, as the lock and draw calls do.
    uint32_t length;
    uint32_t format;  // the index format, or the vertex format code
    std::vector<uint8_t> bytes;
    // A count, as locks of a buffer may overlap. Kill leaves it alone, so a lock taken before a
    // reset can still be matched by its unlock afterwards.
    uint32_t locks = 0;
    RecBuffer(RecDevice* d, uint32_t p, uint32_t u, bool i, uint32_t len, uint32_t f)
        : RecResource(KIND_BUFFER, d, p, u), index(i), length(len), format(f), bytes(len) {}
    void Kill() override {
        dead = true;
        // Swapping with an empty temporary gives the memory back at once. Pointers that LockBuffer
        // handed out into it end here too.
        std::vector<uint8_t>().swap(bytes);
    }
};

// Pixels of one level, whole blocks for block formats.
struct RecLevel {
    // The pitch is the bytes of one row of blocks and `rows` counts rows of blocks, so for block
    // formats `rows` is smaller than `height`; for the others the two are equal. SizeLevel sets
    // these together with `bytes`, whose size is pitch times rows.
    uint32_t width = 0, height = 0, pitch = 0, rows = 0;
    std::vector<uint8_t> bytes;
    // One lock at a time. A texture and the surfaces made from its levels reach the same RecLevel,
    // so a lock through one of them blocks a lock through the other.
    bool locked = false;
};

struct RecTexture : RecResource {
    bool cube;
    uint32_t format;
    uint32_t levelCount;
    uint32_t lod = 0;
    std::vector<RecLevel> levels;  // face by face, level by level
    // Filled by AddDirtyRect and by writing locks of the top level in LockRect. The rectangle {0,
    // 0, 0, 0} stands for the whole level. UpdateTexture empties the list of its source but copies
    // whole levels whatever it holds.
    std::vector<D3d9Rect> dirty;
    RecTexture(RecDevice* d, uint32_t p, uint32_t u, bool c, uint32_t f)
        : RecResource(KIND_TEXTURE, d, p, u), cube(c), format(f), levelCount(0) {}
    uint32_t Faces() const { return cube ? 6 : 1; }
    // Finds a level in the flat vector, or null when the face or level is out of range or the
    // texture is dead. With 9 levels to a face, face 2 and level 3 give index 2 * 9 + 3 = 21. The
    // vector is sized once at creation, so the pointer stays good until Kill or the texture's end.
    RecLevel* Level(uint32_t face, uint32_t level) {
        if (face >= Faces() || level >= levelCount || dead)
            return nullptr;
        return &levels[face * levelCount + level];
    }
    void Kill() override {
        dead = true;
        levels.clear();
    }
};

// A surface of its own, or a level of a texture that it holds a reference on.
struct RecSurface : RecResource {
    uint32_t format;
    uint32_t multiSample = 0;
    RecLevel own;
    // Holds one reference on the texture, taken in GetSurfaceLevel and given back in Destroy, so
    // the texture lives at least as long as its level surfaces. Null for a surface with pixels of
    // its own.
    RecTexture* container = nullptr;
    uint32_t face = 0, level = 0;
    RecSurface(RecDevice* d, uint32_t p, uint32_t u, uint32_t f) : RecResource(KIND_SURFACE, d, p, u), format(f) {}
    // The one way to reach a surface's pixels. For a level of a texture it asks the texture again
    // on each call, so the answer turns null once the texture is dead, even where the surface's
    // own flag has not been looked at. Callers must handle null.
    RecLevel* Pixels() {
        if (container)
            return container->Level(face, level);
        return dead ? nullptr : &own;
    }
    void Kill() override {
        dead = true;
        own.bytes.clear();
    }
};

struct RecDecl : RecObject {
    // The elements as given by the program, closed by D3D9_DECL_END, so the list is never empty
    // once the declaration has been created.
    std::vector<D3d9VertexElement> elements;
    RecDecl() : RecObject(KIND_DECL) {}
};

struct RecShader : RecObject {
    std::vector<uint32_t> tokens;
    RecShader() : RecObject(KIND_SHADER) {}
};

// The two surface pointers own one reference each, which Reset or Destroy releases. The handles
// kept in `state` own none: a program may release a bound object, and code that uses a binding
// therefore looks it up again through Surf or Buf and treats a stale one as unbound.
struct RecDevice : RecObject {
    D3d9RecState state;
    RecSurface* backBuffer = nullptr;
    RecSurface* depth = nullptr;
    RecDevice() : RecObject(KIND_DEVICE) {}
};

struct RecD3d : RecObject {
    RecD3d() : RecObject(KIND_OBJECT) {}
};

// This and the variables below are shared by the whole process, not kept per device, and last
// until D3d9RecReset puts them back to their starting values. Devices store only the number of
// their adapter, so a new profile also takes effect on devices that already exist.
D3d9RecProfile s_profile = D3d9RecDefaultProfile();
std::vector<D3d9RecFailure> s_failures;
std::vector<std::string> s_log;
// The set of objects not yet destroyed, and the proof that a handle may be followed: As and NameOf
// look here before they read anything through the pointer. Register adds to it and Destroy removes
// from it.
std::set<RecObject*> s_live;
// The last number given out for each name prefix, so that names such as "tex1" and "tex2" come out
// the same on each run that makes the same calls after a D3d9RecReset.
std::map<std::string, uint32_t> s_counters;
RecDevice* s_lastDevice = nullptr;

// ---------------------------------------------------------------------------
// Log, names and scripted failures

void Log(D3d9Result result, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    std::string text = line;
    if (result != D3D_OK) {
        char code[32];
        snprintf(code, sizeof(code), " -> 0x%08x", result);
        text += code;
    }
    s_log.push_back(text);
}

// Closes a creating call: success is logged with the name of the new object and failure with its
// result code. The success line is pushed directly and so is not cut to the length that Log
// allows.
void LogMade(const std::string& call, D3d9Result result, const RecObject* made) {
    if (result == D3D_OK && made)
        s_log.push_back(call + " -> " + made->name);
    else
        Log(result, "%s", call.c_str());
}

std::string Format(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    return line;
}

// Names a new object and makes it live. The counter is raised before use, so the first texture is
// "tex1". Prefixes are shared between callers: the automatic depth buffer and
// CreateDepthStencilSurface both count up "ds". An object that skips this step would be unknown to
// As and refused by the other calls.
template <class T>
T* Register(T* object, const char* prefix) {
    object->name = prefix + std::to_string(++s_counters[prefix]);
    s_live.insert(object);
    return object;
}

// Looks for the first scripted failure, in the order they were added, that fits this call. A
// negative filter in an entry fits anything, while a filter that is set has to equal the argument,
// so an entry for a certain pool does not fit calls that pass -1 for it. Returns D3D_OK when no
// entry fits.
D3d9Result Scripted(const char* op, int64_t depthFormat, int64_t behavior, int64_t pool) {
    for (auto it = s_failures.begin(); it != s_failures.end(); ++it) {
        if (it->op != op || (it->depthFormat >= 0 && it->depthFormat != depthFormat) ||
            (it->behavior >= 0 && it->behavior != behavior) || (it->pool >= 0 && it->pool != pool))
            continue;
        D3d9Result result = it->result;
        // A count of 0 keeps the entry for good. Otherwise it is used up: with 2, the first
        // fitting call leaves 1, the second brings it to 0 and erases the entry, and the third
        // goes on to later entries. The result is copied out beforehand because erasing destroys
        // the entry.
        if (it->times && !--it->times)
            s_failures.erase(it);
        return result;
    }
    return D3D_OK;
}

// For calls that have no depth format, behaviour or pool to match. An entry that sets one of these
// filters will not fit here, since -1 differs from any filter of 0 or more.
D3d9Result Scripted(const char* op) {
    return Scripted(op, -1, -1, -1);
}

const char* PoolName(uint32_t pool) {
    static const char* const s_pools[] = {"DEFAULT", "MANAGED", "SYSTEMMEM", "SCRATCH"};
    return pool < 4 ? s_pools[pool] : "?";
}

// ---------------------------------------------------------------------------
// Objects

template <class T>
T* As(void* object, RecKind kind) {
    auto* rec = static_cast<RecObject*>(object);
    // The order of the tests counts. The set is searched by address alone, so a handle whose
    // object is gone is turned away before its kind would be read from freed memory. The kind is
    // then checked because handles are bare pointers, and a texture passed as a buffer must give
    // null too.
    if (!rec || !s_live.count(rec) || rec->kind != kind)
        return nullptr;
    return static_cast<T*>(rec);
}

RecDevice* Dev(D3d9Device* device) {
    return As<RecDevice>(device, KIND_DEVICE);
}
RecBuffer* Buf(D3d9Buffer* buffer) {
    return As<RecBuffer>(buffer, KIND_BUFFER);
}
RecTexture* Tex(D3d9Texture* texture) {
    return As<RecTexture>(texture, KIND_TEXTURE);
}
RecSurface* Surf(D3d9Surface* surface) {
    return As<RecSurface>(surface, KIND_SURFACE);
}

// The name to log for a handle, also one that the call has refused: "null" for none and "stale"
// for one that is not live. The text belongs to the object, so copy it before a release that may
// delete the object.
const char* NameOf(const void* object) {
    auto* rec = static_cast<const RecObject*>(object);
    if (!rec)
        return "null";
    return s_live.count(const_cast<RecObject*>(rec)) ? rec->name.c_str() : "stale";
}

uint32_t Release(RecObject* object);

// Ends an object whose last reference is gone. It leaves the live set first, then gives back the
// references that it owned itself, which may in turn destroy a texture or the swap chain's
// surfaces, and is deleted last. A type that gains an owned reference needs its release here, as
// the destructors release nothing.
void Destroy(RecObject* object) {
    s_live.erase(object);
    if (object->kind == KIND_SURFACE) {
        auto* surface = static_cast<RecSurface*>(object);
        if (surface->container)
            Release(surface->container);
    }
    // Only the device's own hold on its swap chain surfaces ends here. A back buffer that the
    // program got from GetBackBuffer lives on until the program releases it, and buffers, textures
    // and other surfaces of the device stay live as well, to be counted by D3d9RecLiveObjects.
    if (object->kind == KIND_DEVICE) {
        auto* device = static_cast<RecDevice*>(object);
        if (device->backBuffer)
            Release(device->backBuffer);
        if (device->depth)
            Release(device->depth);
        // Keeps D3d9RecLastDevice from returning a deleted device. It does not fall back to an
        // earlier device that is still live.
        if (s_lastDevice == device)
            s_lastDevice = nullptr;
    }
    delete object;
}

// Drops one reference and returns how many are left. Null or an object no longer live gives 0 and
// changes nothing.
uint32_t Release(RecObject* object) {
    if (!object || !s_live.count(object))
        return 0;
    if (!--object->refs) {
        Destroy(object);
        return 0;
    }
    return object->refs;
}

uint32_t ReleaseLogged(RecObject* object, const char* call) {
    // The name is copied before the release, as the release may delete the object that holds it.
    std::string name = NameOf(object);
    uint32_t refs = Release(object);
    Log(D3D_OK, "%s(%s) = %u", call, name.c_str(), refs);
    return refs;
}

// Bytes and block size of one element of a format.
void FormatBlock(uint32_t format, uint32_t* bytes, uint32_t* dim) {
    *dim = 1;
    // Block formats store squares of 4 by 4 pixels, so `bytes` is then the size of a whole block,
    // 8 or 16, and not of a pixel. Callers that work pixel by pixel have to check that `dim` is 1.
    switch (format) {
    case D3DFMT_DXT1:
        *dim = 4;
        *bytes = 8;
        return;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        *dim = 4;
        *bytes = 16;
        return;
    case D3DFMT_R8G8B8:
        *bytes = 3;
        return;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8P8:
    case D3DFMT_A8L8:
    case D3DFMT_V8U8:
    case D3DFMT_D16:
        *bytes = 2;
        return;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
    case D3DFMT_P8:
    case D3DFMT_L8:
    case D3DFMT_A4L4:
        *bytes = 1;
        return;
    // Formats not named above count as four bytes a pixel. D3DFMT_A8R8G8B8, D3DFMT_R32F and
    // D3DFMT_D24S8 take this path, and a narrower format that is added later needs a case of its
    // own.
    default:
        *bytes = 4;
        return;
    }
}

// Lays out a level and fills it with zeros. Sizes are rounded up to whole blocks: 5 by 5 pixels of
// D3DFMT_DXT1 need (5 + 3) / 4 = 2 blocks each way, so the pitch is 2 * 8 = 16, there are 2 rows,
// and the level holds 32 bytes. Rows carry no further padding.
void SizeLevel(RecLevel* level, uint32_t format, uint32_t width, uint32_t height) {
    uint32_t bytes, dim;
    FormatBlock(format, &bytes, &dim);
    level->width = width;
    level->height = height;
    level->pitch = (width + dim - 1) / dim * bytes;
    level->rows = (height + dim - 1) / dim;
    level->bytes.assign((size_t)level->pitch * level->rows, 0);
}

RecSurface* MakeSurface(RecDevice* device, uint32_t pool, uint32_t usage, uint32_t format, uint32_t width,
                        uint32_t height, const char* prefix) {
    auto* surface = Register(new RecSurface(device, pool, usage, format), prefix);
    SizeLevel(&surface->own, format, width, height);
    return surface;
}

bool Contains(const std::vector<uint32_t>& list, uint32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

const D3d9RecAdapter* Adapter(uint32_t adapter) {
    return adapter < s_profile.adapters.size() ? &s_profile.adapters[adapter] : nullptr;
}

// Fills the parameters' open values and makes the back buffer and the
// automatic depth buffer.
void MakeSwapChain(RecDevice* device, D3d9PresentParameters* parameters) {
    // The open values are written into the caller's structure before it is copied into the state,
    // so the program sees the size and format that it got, and both agree. A width or height of 0
    // becomes 1, and an unknown format becomes that of the adapter's desktop.
    const D3d9RecAdapter* adapter = Adapter(device->state.adapter);
    if (!parameters->backBufferWidth)
        parameters->backBufferWidth = 1;
    if (!parameters->backBufferHeight)
        parameters->backBufferHeight = 1;
    if (parameters->backBufferFormat == D3DFMT_UNKNOWN)
        parameters->backBufferFormat = adapter ? adapter->desktop.format : D3DFMT_X8R8G8B8;
    device->state.parameters = *parameters;
    // The pointer is overwritten without a release, so a caller that already has a swap chain must
    // save the old surfaces first, as Reset does. The reference that MakeSurface returns becomes
    // the device's own.
    device->backBuffer = MakeSurface(device, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, parameters->backBufferFormat,
                                     parameters->backBufferWidth, parameters->backBufferHeight, "bb");
    device->backBuffer->multiSample = parameters->multiSampleType;
    // Cleared first because Reset runs this on a device whose old depth buffer is still set;
    // without automatic depth that old pointer would remain.
    device->depth = nullptr;
    if (parameters->enableAutoDepthStencil)
        device->depth = MakeSurface(device, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL,
                                    parameters->autoDepthStencilFormat, parameters->backBufferWidth,
                                    parameters->backBufferHeight, "ds");
    // A new swap chain comes bound: its surfaces become the current targets and the viewport
    // covers the whole back buffer with depth from 0 to 1.
    device->state.renderTarget = (D3d9Surface*)device->backBuffer;
    device->state.depthStencil = (D3d9Surface*)device->depth;
    device->state.viewport = {0, 0, parameters->backBufferWidth, parameters->backBufferHeight, 0.0f, 1.0f};
}

// Why the swap chain cannot be made, or D3D_OK.
D3d9Result CheckSwapChain(const D3d9RecAdapter* adapter, const D3d9PresentParameters* parameters) {
    if (!adapter || !parameters)
        return D3DERR_INVALIDCALL;
    if (parameters->enableAutoDepthStencil && !Contains(adapter->depthFormats, parameters->autoDepthStencilFormat))
        return D3DERR_NOTAVAILABLE;
    // Multisampling as the adapter offers it, a quality below its count.
    uint32_t type = parameters->multiSampleType, quality = parameters->multiSampleQuality;
    // A non-maskable type is judged by its quality, which has to lie below the adapter's count:
    // with 4 qualities, 0 to 3 pass. For the other types the quality must be 0 and the type's bit
    // set in the adapter's mask, so a mask of 1 << 2 | 1 << 4 admits 2 and 4 samples but not 3.
    // The test against 16 comes before the shift.
    if (type == D3DMULTISAMPLE_NONMASKABLE ? quality >= adapter->nonMaskableQualities
                                            : type > 16 || (type && !(adapter->multiSampleTypes & (1u << type))) ||
                                                  quality)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// The Direct3D object

D3d9Object* Create(uint32_t sdkVersion) {
    // The script is asked before the version is looked at, so a call with the wrong version uses
    // up a scripted failure too. When the script is silent and the version is wrong, the logged
    // code is D3DERR_INVALIDCALL; the program itself just gets null.
    D3d9Result result = Scripted("Direct3DCreate9");
    if (sdkVersion != D3D_SDK_VERSION || result != D3D_OK) {
        Log(result ? result : D3DERR_INVALIDCALL, "Direct3DCreate9(%u)", sdkVersion);
        return nullptr;
    }
    auto* d3d = Register(new RecD3d, "d3d");
    s_log.push_back(Format("Direct3DCreate9(%u) -> %s", sdkVersion, d3d->name.c_str()));
    return (D3d9Object*)d3d;
}

uint32_t ReleaseObject(D3d9Object* d3d) {
    return ReleaseLogged(As<RecD3d>(d3d, KIND_OBJECT), "Release");
}

uint32_t GetAdapterCount(D3d9Object*) {
    uint32_t count = (uint32_t)s_profile.adapters.size();
    Log(D3D_OK, "GetAdapterCount() = %u", count);
    return count;
}

D3d9Result GetDeviceCaps(D3d9Object*, uint32_t adapter, uint32_t deviceType, D3d9Caps* caps) {
    const D3d9RecAdapter* profile = Adapter(adapter);
    // The queries of this object ask the script first and check their arguments afterwards, the
    // reverse of most device calls. A scripted failure is therefore used up even by a query whose
    // arguments would have been refused.
    D3d9Result result = Scripted("GetDeviceCaps");
    if (!result && (!profile || profile->capsFail || !caps))
        result = D3DERR_INVALIDCALL;
    if (!result) {
        *caps = profile->caps;
        caps->adapterOrdinal = adapter;
        caps->deviceType = deviceType;
        // Caps of another device type are those of the reference rasteriser.
        if (deviceType != profile->caps.deviceType)
            caps->devCaps &= ~(D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    }
    Log(result, "GetDeviceCaps(%u, %u)", adapter, deviceType);
    return result;
}

D3d9Result GetAdapterIdentifier(D3d9Object*, uint32_t adapter, uint32_t flags, D3d9AdapterIdentifier* identifier) {
    const D3d9RecAdapter* profile = Adapter(adapter);
    D3d9Result result = Scripted("GetAdapterIdentifier");
    if (!result && (!profile || !identifier))
        result = D3DERR_INVALIDCALL;
    if (!result)
        *identifier = profile->identifier;
    Log(result, "GetAdapterIdentifier(%u, %u)", adapter, flags);
    return result;
}

// The modes are listed for D3DFMT_X8R8G8B8 alone. With another format or an unknown adapter the
// result is null, which gives a count of 0 and makes EnumAdapterModes refuse the call.
const std::vector<D3d9DisplayMode>* Modes(uint32_t adapter, uint32_t format) {
    const D3d9RecAdapter* profile = Adapter(adapter);
    return profile && format == D3DFMT_X8R8G8B8 ? &profile->modes : nullptr;
}

uint32_t GetAdapterModeCount(D3d9Object*, uint32_t adapter, uint32_t format) {
    const auto* modes = Modes(adapter, format);
    uint32_t count = modes ? (uint32_t)modes->size() : 0;
    Log(D3D_OK, "GetAdapterModeCount(%u, %u) = %u", adapter, format, count);
    return count;
}

D3d9Result EnumAdapterModes(D3d9Object*, uint32_t adapter, uint32_t format, uint32_t mode, D3d9DisplayMode* out) {
    const auto* modes = Modes(adapter, format);
    D3d9Result result = Scripted("EnumAdapterModes");
    if (!result && (!modes || mode >= modes->size() || !out))
        result = D3DERR_INVALIDCALL;
    if (!result)
        *out = (*modes)[mode];
    Log(result, "EnumAdapterModes(%u, %u, %u)", adapter, format, mode);
    return result;
}

D3d9Result GetAdapterDisplayMode(D3d9Object*, uint32_t adapter, D3d9DisplayMode* out) {
    const D3d9RecAdapter* profile = Adapter(adapter);
    D3d9Result result = Scripted("GetAdapterDisplayMode");
    if (!result && (!profile || !out))
        result = D3DERR_INVALIDCALL;
    if (!result)
        *out = profile->desktop;
    Log(result, "GetAdapterDisplayMode(%u)", adapter);
    return result;
}

D3d9Result CheckDeviceFormat(D3d9Object*, uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                             uint32_t usage, uint32_t resourceType, uint32_t checkFormat) {
    const D3d9RecAdapter* profile = Adapter(adapter);
    D3d9Result result = Scripted("CheckDeviceFormat");
    if (!result && !profile)
        result = D3DERR_INVALIDCALL;
    if (!result) {
        // The usage picks the list to search, and a render target is looked at first, so a call
        // with both usage bits is answered from the render target formats. The adapter format and
        // the resource type are logged but do not affect the answer.
        const auto& list = usage & D3DUSAGE_RENDERTARGET   ? profile->renderTargetFormats
                           : usage & D3DUSAGE_DEPTHSTENCIL ? profile->depthFormats
                                                           : profile->textureFormats;
        if (!Contains(list, checkFormat))
            result = D3DERR_NOTAVAILABLE;
    }
    Log(result, "CheckDeviceFormat(%u, %u, %u, 0x%x, %u, %u)", adapter, deviceType, adapterFormat, usage,
        resourceType, checkFormat);
    return result;
}

D3d9Result CheckDepthStencilMatch(D3d9Object*, uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                  uint32_t renderTargetFormat, uint32_t depthStencilFormat) {
    const D3d9RecAdapter* profile = Adapter(adapter);
    D3d9Result result = Scripted("CheckDepthStencilMatch");
    if (!result && !profile)
        result = D3DERR_INVALIDCALL;
    if (!result && (!Contains(profile->renderTargetFormats, renderTargetFormat) ||
                    !Contains(profile->depthFormats, depthStencilFormat)))
        result = D3DERR_NOTAVAILABLE;
    Log(result, "CheckDepthStencilMatch(%u, %u, %u, %u, %u)", adapter, deviceType, adapterFormat,
        renderTargetFormat, depthStencilFormat);
    return result;
}

D3d9Result CheckDeviceMultiSampleType(D3d9Object*, uint32_t adapter, uint32_t deviceType, uint32_t surfaceFormat,
                                      uint32_t windowed, uint32_t multiSampleType, uint32_t* qualityLevels) {
    const D3d9RecAdapter* profile = Adapter(adapter);
    D3d9Result result = Scripted("CheckDeviceMultiSampleType");
    if (!result && (!profile || multiSampleType > 16))
        result = D3DERR_INVALIDCALL;
    uint32_t levels = 0;
    if (!result) {
        // No multisampling counts as one quality level, and so does a maskable type that the
        // adapter has. The non-maskable type offers as many levels as the profile says. Zero
        // levels mean that the type is not available.
        if (multiSampleType == D3DMULTISAMPLE_NONE)
            levels = 1;
        else if (multiSampleType == D3DMULTISAMPLE_NONMASKABLE)
            levels = profile->nonMaskableQualities;
        else if (profile->multiSampleTypes & (1u << multiSampleType))
            levels = 1;
        if (!levels)
            result = D3DERR_NOTAVAILABLE;
    }
    // Written on failure as well, with 0, so the caller does not read an old value.
    if (qualityLevels)
        *qualityLevels = levels;
    Log(result, "CheckDeviceMultiSampleType(%u, %u, %u, %u, %u)", adapter, deviceType, surfaceFormat, windowed,
        multiSampleType);
    return result;
}

D3d9Result CreateDevice(D3d9Object*, uint32_t adapter, uint32_t deviceType, void*, uint32_t behavior,
                        D3d9PresentParameters* parameters, D3d9Device** out) {
    const D3d9RecAdapter* profile = Adapter(adapter);
    // Without an automatic depth buffer this is 0, which a scripted failure can ask for too: a
    // depth filter of 0 fits only devices made without one, and -1 fits both.
    int64_t depth = parameters && parameters->enableAutoDepthStencil ? parameters->autoDepthStencilFormat : 0;
    // Built now, from the arguments as passed, so that the success and failure lines read the same
    // and MakeSwapChain's changes to the parameters do not show.
    std::string call = Format("CreateDevice(%u, %u, 0x%x, %lld)", adapter, deviceType, behavior, (long long)depth);
    D3d9Result result = Scripted("CreateDevice", depth, behavior, -1);
    if (!result && !out)
        result = D3DERR_INVALIDCALL;
    // Must come before the device capabilities are read below: it refuses an adapter number
    // without a profile, so `profile` is known to be set from here on.
    if (!result)
        result = CheckSwapChain(profile, parameters);
    if (!result) {
        // A device of the adapter's own type may process vertices in
        // hardware only with hardware transform, and be pure only when the
        // adapter says so.
        uint32_t devCaps = deviceType == profile->caps.deviceType ? profile->caps.devCaps : 0;
        if ((behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING) && !(devCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
            result = D3DERR_INVALIDCALL;
        if ((behavior & D3DCREATE_PUREDEVICE) && !(devCaps & D3DDEVCAPS_PUREDEVICE))
            result = D3DERR_INVALIDCALL;
    }
    if (result) {
        if (out)
            *out = nullptr;
        Log(result, "%s", call.c_str());
        return result;
    }
    auto* device = Register(new RecDevice, "dev");
    device->state.adapter = adapter;
    device->state.behavior = behavior;
    MakeSwapChain(device, parameters);
    s_lastDevice = device;
    *out = (D3d9Device*)device;
    LogMade(call, D3D_OK, device);
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// The device

uint32_t ReleaseDevice(D3d9Device* device) {
    return ReleaseLogged(Dev(device), "Release");
}

D3d9Result TestCooperativeLevel(D3d9Device* device) {
    RecDevice* dev = Dev(device);
    // A lost device answers for itself and leaves the script alone, so a scripted failure waits
    // until the device works again. While it is lost this call reports that a reset is due,
    // whereas Present reports the loss.
    D3d9Result result = !dev ? D3DERR_INVALIDCALL : dev->state.lost ? D3DERR_DEVICENOTRESET : Scripted("TestCooperativeLevel");
    Log(result, "TestCooperativeLevel()");
    return result;
}

uint32_t GetAvailableTextureMem(D3d9Device*) {
    Log(D3D_OK, "GetAvailableTextureMem() = %u", s_profile.availableTextureMem);
    return s_profile.availableTextureMem;
}

D3d9Result EvictManagedResources(D3d9Device* device) {
    D3d9Result result = Dev(device) ? Scripted("EvictManagedResources") : D3DERR_INVALIDCALL;
    Log(result, "EvictManagedResources()");
    return result;
}

D3d9Result GetDisplayMode(D3d9Device* device, uint32_t swapChain, D3d9DisplayMode* out) {
    RecDevice* dev = Dev(device);
    D3d9Result result = dev && out && !swapChain ? Scripted("GetDisplayMode") : D3DERR_INVALIDCALL;
    if (!result) {
        const D3d9PresentParameters& p = dev->state.parameters;
        const D3d9RecAdapter* adapter = Adapter(dev->state.adapter);
        // In a window the adapter's desktop mode is in force; in full screen it is the mode that
        // the swap chain was made with, after MakeSwapChain filled in its open values.
        if (p.windowed && adapter)
            *out = adapter->desktop;
        else
            *out = {p.backBufferWidth, p.backBufferHeight, p.fullScreenRefreshRate, p.backBufferFormat};
    }
    Log(result, "GetDisplayMode(%u)", swapChain);
    return result;
}

D3d9Result Reset(D3d9Device* device, D3d9PresentParameters* parameters) {
    RecDevice* dev = Dev(device);
    int64_t depth = parameters && parameters->enableAutoDepthStencil ? parameters->autoDepthStencilFormat : 0;
    std::string call = Format("Reset(%lld)", (long long)depth);
    D3d9Result result = dev ? Scripted("Reset", depth, -1, -1) : D3DERR_INVALIDCALL;
    if (!result)
        result = CheckSwapChain(Adapter(dev->state.adapter), parameters);
    // A reset that fails leaves the device lost and touches nothing else: resources, bindings and
    // swap chain stay as they were. The program can then correct its parameters and call again.
    if (result) {
        if (dev)
            dev->state.lost = true;
        Log(result, "%s", call.c_str());
        return result;
    }
    // Default-pool resources do not outlive a reset; managed ones do.
    for (RecObject* object : s_live) {
        // Declarations, shaders, devices and the Direct3D objects are not RecResource and have no
        // pool, so they must be left out before the cast. Kill only empties an object and does not
        // remove it from s_live, which is why the set may be walked here.
        if (object->kind < KIND_BUFFER || object->kind > KIND_SURFACE)
            continue;
        auto* resource = static_cast<RecResource*>(object);
        if (resource->device == dev && resource->pool == D3DPOOL_DEFAULT && !resource->dead)
            resource->Kill();
    }
    // The old surfaces are held back and released only after the new ones exist, since
    // MakeSwapChain overwrites both pointers. As default-pool resources they have just been
    // killed, so a program that still holds the old back buffer has a dead surface, and the new
    // one has a different address and name.
    RecSurface* oldBack = dev->backBuffer;
    RecSurface* oldDepth = dev->depth;
    // A reset drops the bindings, render states, transforms and constants by starting from a
    // default state. Only the adapter, the behaviour flags and the two running counts are carried
    // over. The assignment keeps the state at the same address, so a pointer from
    // D3d9RecDeviceState stays good.
    D3d9RecState fresh;
    fresh.adapter = dev->state.adapter;
    fresh.behavior = dev->state.behavior;
    fresh.presents = dev->state.presents;
    fresh.resets = dev->state.resets + 1;
    dev->state = fresh;
    MakeSwapChain(dev, parameters);
    Release(oldBack);
    Release(oldDepth);
    Log(D3D_OK, "%s", call.c_str());
    return D3D_OK;
}

D3d9Result Present(D3d9Device* device) {
    RecDevice* dev = Dev(device);
    D3d9Result result = !dev ? D3DERR_INVALIDCALL : dev->state.lost ? D3DERR_DEVICELOST : Scripted("Present");
    // This is how a script loses the device: a scripted D3DERR_DEVICELOST for Present also marks
    // the state, so later calls go on failing without further entries until a reset succeeds.
    // Other scripted results fail this one call and leave the device as it is.
    if (dev && result == D3DERR_DEVICELOST)
        dev->state.lost = true;
    if (!result)
        ++dev->state.presents;
    Log(result, "Present()");
    return result;
}

D3d9Result GetBackBuffer(D3d9Device* device, uint32_t swapChain, uint32_t index, uint32_t type, D3d9Surface** out) {
    RecDevice* dev = Dev(device);
    D3d9Result result = dev && out && !swapChain && !index ? Scripted("GetBackBuffer") : D3DERR_INVALIDCALL;
    if (!result) {
        // The caller gets a reference of its own and has to release it, apart from the one that
        // the device keeps. Only swap chain 0 and buffer 0 exist.
        ++dev->backBuffer->refs;
        *out = (D3d9Surface*)dev->backBuffer;
        s_log.push_back(Format("GetBackBuffer(%u, %u, %u) -> %s", swapChain, index, type, dev->backBuffer->name.c_str()));
    } else {
        Log(result, "GetBackBuffer(%u, %u, %u)", swapChain, index, type);
    }
    return result;
}

D3d9Result SetDialogBoxMode(D3d9Device* device, uint32_t enable) {
    RecDevice* dev = Dev(device);
    D3d9Result result = dev ? Scripted("SetDialogBoxMode") : D3DERR_INVALIDCALL;
    if (!result)
        dev->state.dialogBoxMode = enable != 0;
    Log(result, "SetDialogBoxMode(%u)", enable);
    return result;
}

void SetGammaRamp(D3d9Device* device, uint32_t swapChain, uint32_t flags, const D3d9GammaRamp* ramp) {
    RecDevice* dev = Dev(device);
    if (dev && ramp)
        dev->state.gamma = *ramp;
    Log(D3D_OK, "SetGammaRamp(%u, %u)", swapChain, flags);
}

void GetGammaRamp(D3d9Device* device, uint32_t swapChain, D3d9GammaRamp* ramp) {
    RecDevice* dev = Dev(device);
    if (dev && ramp)
        *ramp = dev->state.gamma;
    Log(D3D_OK, "GetGammaRamp(%u)", swapChain);
}

// The number of levels down to 1 by 1. Joining the sizes with "or" keeps the top bit of the larger
// one, which alone decides: 256 by 64 gives 320, and 320 >> 9 is the first shift to reach 0, so
// there are 9 levels.
uint32_t FullChain(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    while ((width | height) >> levels)
        ++levels;
    return levels;
}

D3d9Result MakeTexture(RecDevice* dev, bool cube, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                       uint32_t format, uint32_t pool, D3d9Texture** out, const std::string& call) {
    // The arguments are checked before the script is asked, so a call that is refused anyway does
    // not use up a scripted failure. The pool is passed on, which lets a script fail, say, only
    // textures of the default pool.
    D3d9Result result = dev && out && width && height ? Scripted(cube ? "CreateCubeTexture" : "CreateTexture", -1, -1, pool)
                                                      : D3DERR_INVALIDCALL;
    if (!result && (usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT)
        result = D3DERR_INVALIDCALL;
    const D3d9RecAdapter* adapter = dev ? Adapter(dev->state.adapter) : nullptr;
    if (!result && adapter &&
        !Contains(usage & D3DUSAGE_RENDERTARGET ? adapter->renderTargetFormats : adapter->textureFormats, format))
        result = D3DERR_NOTAVAILABLE;
    if (result) {
        if (out)
            *out = nullptr;
        Log(result, "%s", call.c_str());
        return result;
    }
    auto* texture = Register(new RecTexture(dev, pool, usage, cube, format), cube ? "cube" : "tex");
    // A request for 0 levels means the full chain, and one for more than that is cut to it. The
    // count and the vector's size have to be set before the loop, because Level checks against one
    // and indexes the other.
    uint32_t full = FullChain(width, height);
    texture->levelCount = levels && levels < full ? levels : full;
    texture->levels.resize((size_t)texture->Faces() * texture->levelCount);
    for (uint32_t face = 0; face < texture->Faces(); ++face) {
        // Each level halves the one above and stops at 1 on either side: 256 by 64 has 4 by 1 at
        // level 6 and 1 by 1 at level 8.
        for (uint32_t level = 0; level < texture->levelCount; ++level)
            SizeLevel(texture->Level(face, level), format, std::max(1u, width >> level),
                      std::max(1u, height >> level));
    }
    *out = (D3d9Texture*)texture;
    LogMade(call, D3D_OK, texture);
    return D3D_OK;
}

D3d9Result CreateTexture(D3d9Device* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                         uint32_t format, uint32_t pool, D3d9Texture** out) {
    return MakeTexture(Dev(device), false, width, height, levels, usage, format, pool, out,
                       Format("CreateTexture(%u, %u, %u, 0x%x, %u, %s)", width, height, levels, usage, format,
                              PoolName(pool)));
}

D3d9Result CreateCubeTexture(D3d9Device* device, uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                             uint32_t pool, D3d9Texture** out) {
    return MakeTexture(Dev(device), true, edge, edge, levels, usage, format, pool, out,
                       Format("CreateCubeTexture(%u, %u, 0x%x, %u, %s)", edge, levels, usage, format,
                              PoolName(pool)));
}

// Both kinds of buffer are made here. `format` is the index format for one and the vertex format
// code for the other; only the index format is checked, and it must be one of the two index sizes
// that DrawIndexedPrimitive can read.
D3d9Result MakeBuffer(D3d9Device* device, bool index, uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                      D3d9Buffer** out) {
    RecDevice* dev = Dev(device);
    const char* op = index ? "CreateIndexBuffer" : "CreateVertexBuffer";
    std::string call = Format("%s(%u, 0x%x, %u, %s)", op, length, usage, format, PoolName(pool));
    D3d9Result result = dev && out && length ? Scripted(op, -1, -1, pool) : D3DERR_INVALIDCALL;
    if (!result && index && format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)
        result = D3DERR_INVALIDCALL;
    if (result) {
        if (out)
            *out = nullptr;
        Log(result, "%s", call.c_str());
        return result;
    }
    auto* buffer = Register(new RecBuffer(dev, pool, usage, index, length, format), index ? "ib" : "vb");
    *out = (D3d9Buffer*)buffer;
    LogMade(call, D3D_OK, buffer);
    return D3D_OK;
}

D3d9Result CreateVertexBuffer(D3d9Device* device, uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                              D3d9Buffer** out) {
    return MakeBuffer(device, false, length, usage, fvf, pool, out);
}

D3d9Result CreateIndexBuffer(D3d9Device* device, uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                             D3d9Buffer** out) {
    return MakeBuffer(device, true, length, usage, format, pool, out);
}

// The shared body of the three calls that make a surface with its own pixels. The name of the call
// serves both the log and the script, so a scripted failure for one of them does not touch the
// others.
D3d9Result MakeSurfaceCall(D3d9Device* device, const char* op, const char* prefix, uint32_t width, uint32_t height,
                           uint32_t format, uint32_t pool, uint32_t usage, uint32_t multiSample, D3d9Surface** out) {
    RecDevice* dev = Dev(device);
    std::string call = Format("%s(%u, %u, %u, %u, %s)", op, width, height, format, multiSample, PoolName(pool));
    D3d9Result result = dev && out && width && height ? Scripted(op, -1, -1, pool) : D3DERR_INVALIDCALL;
    if (result) {
        if (out)
            *out = nullptr;
        Log(result, "%s", call.c_str());
        return result;
    }
    RecSurface* surface = MakeSurface(dev, pool, usage, format, width, height, prefix);
    surface->multiSample = multiSample;
    *out = (D3d9Surface*)surface;
    LogMade(call, D3D_OK, surface);
    return D3D_OK;
}

D3d9Result CreateRenderTarget(D3d9Device* device, uint32_t width, uint32_t height, uint32_t format,
                              uint32_t multiSample, uint32_t, uint32_t, D3d9Surface** out) {
    return MakeSurfaceCall(device, "CreateRenderTarget", "rt", width, height, format, D3DPOOL_DEFAULT,
                           D3DUSAGE_RENDERTARGET, multiSample, out);
}

D3d9Result CreateDepthStencilSurface(D3d9Device* device, uint32_t width, uint32_t height, uint32_t format,
                                     uint32_t multiSample, uint32_t, uint32_t, D3d9Surface** out) {
    return MakeSurfaceCall(device, "CreateDepthStencilSurface", "ds", width, height, format, D3DPOOL_DEFAULT,
                           D3DUSAGE_DEPTHSTENCIL, multiSample, out);
}

D3d9Result CreateOffscreenPlainSurface(D3d9Device* device, uint32_t width, uint32_t height, uint32_t format,
                                       uint32_t pool, D3d9Surface** out) {
    return MakeSurfaceCall(device, "CreateOffscreenPlainSurface", "surf", width, height, format, pool, 0, 0, out);
}

// Copies the whole of one level into another of the same size and format.
bool CopyLevel(RecLevel* dest, const RecLevel* source) {
    // The sizes are compared by bytes and pitch, so a level that does not fit is left as it was
    // and reported with false. Null on either side is allowed, which lets callers pass on what
    // Level and Pixels return.
    if (!dest || !source || dest->bytes.size() != source->bytes.size() || dest->pitch != source->pitch)
        return false;
    dest->bytes = source->bytes;
    return true;
}

D3d9Result UpdateTexture(D3d9Device* device, D3d9Texture* source, D3d9Texture* dest) {
    RecTexture* from = Tex(source);
    RecTexture* to = Tex(dest);
    D3d9Result result = Dev(device) && from && to ? Scripted("UpdateTexture") : D3DERR_INVALIDCALL;
    // The copy goes from system memory to the default pool only, between textures of the same
    // format and shape that are both alive.
    if (!result && (from->pool != D3DPOOL_SYSTEMMEM || to->pool != D3DPOOL_DEFAULT || from->format != to->format ||
                    from->cube != to->cube || from->dead || to->dead))
        result = D3DERR_INVALIDCALL;
    if (!result) {
        // Levels are paired by number, starting from the largest, and the result of CopyLevel is
        // not looked at: where the source has fewer levels, or a pair differs in size, that level
        // of the destination keeps its pixels and the call still succeeds.
        for (uint32_t face = 0; face < to->Faces(); ++face) {
            for (uint32_t level = 0; level < to->levelCount; ++level)
                CopyLevel(to->Level(face, level), from->Level(face, level));
        }
        from->dirty.clear();
    }
    Log(result, "UpdateTexture(%s, %s)", NameOf(source), NameOf(dest));
    return result;
}

D3d9Result GetRenderTargetData(D3d9Device* device, D3d9Surface* renderTarget, D3d9Surface* dest) {
    RecDevice* dev = Dev(device);
    RecSurface* from = Surf(renderTarget);
    RecSurface* to = Surf(dest);
    D3d9Result result = dev && from && to ? Scripted("GetRenderTargetData") : D3DERR_INVALIDCALL;
    if (!result && dev->state.lost)
        result = D3DERR_DEVICELOST;
    // The copy itself stands last in the condition, so it runs only after the other tests have
    // passed, and its own failure over size or a dead surface is reported in the same way. A
    // multisampled source has to be resolved by StretchRect first.
    if (!result && (to->pool != D3DPOOL_SYSTEMMEM || from->format != to->format || from->multiSample ||
                    !CopyLevel(to->Pixels(), from->Pixels())))
        result = D3DERR_INVALIDCALL;
    Log(result, "GetRenderTargetData(%s, %s)", NameOf(renderTarget), NameOf(dest));
    return result;
}

D3d9Result StretchRect(D3d9Device* device, D3d9Surface* source, const D3d9Rect* sourceRect, D3d9Surface* dest,
                       const D3d9Rect* destRect, uint32_t filter) {
    RecSurface* from = Surf(source);
    RecSurface* to = Surf(dest);
    D3d9Result result = Dev(device) && from && to ? Scripted("StretchRect") : D3DERR_INVALIDCALL;
    RecLevel* a = from ? from->Pixels() : nullptr;
    RecLevel* b = to ? to->Pixels() : nullptr;
    if (!result && (!a || !b || from->format != to->format))
        result = D3DERR_INVALIDCALL;
    uint32_t bytes = 0, dim = 1;
    if (!result) {
        // The loop below copies single pixels, which block formats do not have.
        FormatBlock(to->format, &bytes, &dim);
        if (dim != 1)
            result = D3DERR_INVALIDCALL;
    }
    if (!result) {
        D3d9Rect s = sourceRect ? *sourceRect : D3d9Rect{0, 0, (int32_t)a->width, (int32_t)a->height};
        D3d9Rect d = destRect ? *destRect : D3d9Rect{0, 0, (int32_t)b->width, (int32_t)b->height};
        // Rectangles are not clipped: one that is empty, turned round or reaches past its level
        // refuses the call. This also keeps the divisions below from dividing by zero and the
        // copies within both levels. A null rectangle stands for the whole level.
        bool inside = s.left >= 0 && s.top >= 0 && s.right <= (int32_t)a->width && s.bottom <= (int32_t)a->height &&
                      d.left >= 0 && d.top >= 0 && d.right <= (int32_t)b->width && d.bottom <= (int32_t)b->height &&
                      s.left < s.right && s.top < s.bottom && d.left < d.right && d.top < d.bottom;
        if (!inside) {
            result = D3DERR_INVALIDCALL;
        } else {
            // Nearest texel, whatever the filter asks.
            int32_t sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
            for (int32_t y = 0; y < dh; ++y) {
                // The source row is found by scaling down to an integer, as the column is below.
                // Two source pixels stretched to four are read as 0, 0, 1, 1, and four shrunk to
                // two as 0, 2.
                int32_t sy = s.top + y * sh / dh;
                for (int32_t x = 0; x < dw; ++x) {
                    int32_t sx = s.left + x * sw / dw;
                    memcpy(&b->bytes[(size_t)(d.top + y) * b->pitch + (size_t)(d.left + x) * bytes],
                           &a->bytes[(size_t)sy * a->pitch + (size_t)sx * bytes], bytes);
                }
            }
        }
    }
    Log(result, "StretchRect(%s, %s, %u)", NameOf(source), NameOf(dest), filter);
    return result;
}

D3d9Result SetRenderTarget(D3d9Device* device, uint32_t index, D3d9Surface* surface) {
    RecDevice* dev = Dev(device);
    RecSurface* target = Surf(surface);
    // Target 0 must be a live surface, while a higher number also takes null to unbind it. Higher
    // numbers are checked and logged, but only target 0 is kept in the state.
    D3d9Result result = dev && (target || index) ? Scripted("SetRenderTarget") : D3DERR_INVALIDCALL;
    if (!result && target && (target->dead || !(target->usage & D3DUSAGE_RENDERTARGET)))
        result = D3DERR_INVALIDCALL;
    // The state keeps the handle without a reference. Clear looks it up again, so a target that
    // the program has released is passed over.
    if (!result && !index)
        dev->state.renderTarget = surface;
    Log(result, "SetRenderTarget(%u, %s)", index, NameOf(surface));
    return result;
}

D3d9Result SetDepthStencilSurface(D3d9Device* device, D3d9Surface* surface) {
    RecDevice* dev = Dev(device);
    // Null is a proper argument here and unbinds the depth buffer; a handle that is not a live
    // surface is refused.
    D3d9Result result = dev && (!surface || Surf(surface)) ? Scripted("SetDepthStencilSurface") : D3DERR_INVALIDCALL;
    if (!result)
        dev->state.depthStencil = surface;
    Log(result, "SetDepthStencilSurface(%s)", NameOf(surface));
    return result;
}

D3d9Result GetDepthStencilSurface(D3d9Device* device, D3d9Surface** out) {
    RecDevice* dev = Dev(device);
    D3d9Result result = dev && out ? Scripted("GetDepthStencilSurface") : D3DERR_INVALIDCALL;
    RecSurface* depth = dev ? Surf(dev->state.depthStencil) : nullptr;
    // Nothing bound and a bound surface that has since been released look alike here, as Surf
    // gives null for both.
    if (!result && !depth)
        result = D3DERR_NOTFOUND;
    if (result) {
        if (out)
            *out = nullptr;
        Log(result, "GetDepthStencilSurface()");
        return result;
    }
    ++depth->refs;
    *out = (D3d9Surface*)depth;
    s_log.push_back("GetDepthStencilSurface() -> " + depth->name);
    return D3D_OK;
}

D3d9Result BeginScene(D3d9Device* device) {
    RecDevice* dev = Dev(device);
    // Scenes do not nest: a second begin is refused until EndScene has run, and the two draw calls
    // from buffers as well as the one from user memory are refused outside a scene.
    D3d9Result result = dev && !dev->state.inScene ? Scripted("BeginScene") : D3DERR_INVALIDCALL;
    if (!result)
        dev->state.inScene = true;
    Log(result, "BeginScene()");
    return result;
}

D3d9Result EndScene(D3d9Device* device) {
    RecDevice* dev = Dev(device);
    D3d9Result result = dev && dev->state.inScene ? Scripted("EndScene") : D3DERR_INVALIDCALL;
    if (!result)
        dev->state.inScene = false;
    Log(result, "EndScene()");
    return result;
}

void FillColor(RecLevel* level, uint32_t format, uint32_t color) {
    uint32_t bytes, dim;
    FormatBlock(format, &bytes, &dim);
    uint32_t value = color;
    // The colour comes as eight bits each of alpha, red, green and blue, and each channel keeps
    // its top bits. For 0xFFFF8040 red gives 0xF800, green 0x0400 and blue 0x0008, so the stored
    // value is 0xFC08.
    if (format == D3DFMT_R5G6B5)
        value = (color >> 8 & 0xF800) | (color >> 5 & 0x07E0) | (color >> 3 & 0x001F);
    else if (bytes == 2)
        value = (color >> 16 & 0x8000) | (color >> 9 & 0x7C00) | (color >> 6 & 0x03E0) | (color >> 3 & 0x001F);
    if (dim != 1)
        return;
    for (uint32_t y = 0; y < level->rows; ++y) {
        for (uint32_t x = 0; x < level->width; ++x)
            memcpy(&level->bytes[(size_t)y * level->pitch + (size_t)x * bytes], &value, std::min(bytes, 4u));
    }
}

D3d9Result Clear(D3d9Device* device, uint32_t flags, uint32_t color, float z, uint32_t stencil) {
    RecDevice* dev = Dev(device);
    D3d9Result result = dev ? Scripted("Clear") : D3DERR_INVALIDCALL;
    // Clearing depth or stencil needs a live depth surface, and this is checked before the colour
    // is written, so a refused call leaves the target's pixels alone. The depth and stencil values
    // themselves go only into the log.
    if (!result && (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !Surf(dev->state.depthStencil))
        result = D3DERR_INVALIDCALL;
    if (!result && (flags & D3DCLEAR_TARGET)) {
        RecSurface* target = Surf(dev->state.renderTarget);
        if (target && target->Pixels())
            FillColor(target->Pixels(), target->format, color);
    }
    Log(result, "Clear(0x%x, 0x%08x, %g, %u)", flags, color, z, stencil);
    return result;
}

D3d9Result SetTransform(D3d9Device* device, uint32_t state, const float matrix[16]) {
    RecDevice* dev = Dev(device);
    // The script is not asked here, nor in the calls that set the material, clip planes, stage
    // states, sampler states, shaders and shader constants; an entry added through D3d9RecFail for
    // one of these has no effect.
    D3d9Result result = dev && matrix ? D3D_OK : D3DERR_INVALIDCALL;
    if (!result)
        std::copy(matrix, matrix + 16, dev->state.transforms[state].begin());
    Log(result, "SetTransform(%u)", state);
    return result;
}

D3d9Result SetViewport(D3d9Device* device, const D3d9Viewport* viewport) {
    RecDevice* dev = Dev(device);
    D3d9Result result = dev && viewport ? Scripted("SetViewport") : D3DERR_INVALIDCALL;
    if (!result)
        dev->state.viewport = *viewport;
    if (viewport)
        Log(result, "SetViewport(%u, %u, %u, %u, %g, %g)", viewport->x, viewport->y, viewport->width,
            viewport->height, viewport->minZ, viewport->maxZ);
    else
        Log(result, "SetViewport(null)");
    return result;
}

D3d9Result SetMaterial(D3d9Device* device, const D3d9Material* material) {
    RecDevice* dev = Dev(device);
    D3d9Result result = dev && material ? D3D_OK : D3DERR_INVALIDCALL;
    if (!result)
        dev->state.material = *material;
    Log(result, "SetMaterial()");
    return result;
}

D3d9Result SetClipPlane(D3d9Device* device, uint32_t index, const float plane[4]) {
    RecDevice* dev = Dev(device);
    const D3d9RecAdapter* adapter = dev ? Adapter(dev->state.adapter) : nullptr;
    // The limit comes from the adapter's capabilities. With the default profile's 6 planes,
    // indices 0 to 5 are accepted.
    D3d9Result result = dev && plane && adapter && index < adapter->caps.maxUserClipPlanes ? D3D_OK : D3DERR_INVALIDCALL;
    if (!result)
        std::copy(plane, plane + 4, dev->state.clipPlanes[index].begin());
    if (plane)
        Log(result, "SetClipPlane(%u, %g, %g, %g, %g)", index, plane[0], plane[1], plane[2], plane[3]);
    else
        Log(result, "SetClipPlane(%u, null)", index);
    return result;
}

D3d9Result SetRenderState(D3d9Device* device, uint32_t state, uint32_t value) {
    RecDevice* dev = Dev(device);
    D3d9Result result = dev ? Scripted("SetRenderState") : D3DERR_INVALIDCALL;
    if (!result)
        dev->state.renderStates[state] = value;
    Log(result, "SetRenderState(%u, 0x%x)", state, value);
    return result;
}

D3d9Result SetTexture(D3d9Device* device, uint32_t stage, D3d9Texture* texture) {
    RecDevice* dev = Dev(device);
    // Null unbinds the stage. The handle is stored without a reference, so the state may go on
    // naming a texture that the program has released.
    D3d9Result result = dev && stage < 16 && (!texture || Tex(texture)) ? Scripted("SetTexture") : D3DERR_INVALIDCALL;
    if (!result)
        dev->state.textures[stage] = texture;
    Log(result, "SetTexture(%u, %s)", stage, NameOf(texture));
    return result;
}

D3d9Result SetTextureStageState(D3d9Device* device, uint32_t stage, uint32_t type, uint32_t value) {
    RecDevice* dev = Dev(device);
    D3d9Result result = dev && stage < 8 ? D3D_OK : D3DERR_INVALIDCALL;
    if (!result)
        dev->state.stageStates[{stage, type}] = value;
    Log(result, "SetTextureStageState(%u, %u, 0x%x)", stage, type, value);
    return result;
}

D3d9Result SetSamplerState(D3d9Device* device, uint32_t sampler, uint32_t type, uint32_t value) {
    RecDevice* dev = Dev(device);
    D3d9Result result = dev && sampler < 16 ? D3D_OK : D3DERR_INVALIDCALL;
    if (!result)
        dev->state.samplerStates[{sampler, type}] = value;
    Log(result, "SetSamplerState(%u, %u, 0x%x)", sampler, type, value);
    return result;
}

D3d9Result ValidateDevice(D3d9Device* device, uint32_t* passes) {
    D3d9Result result = Dev(device) ? Scripted("ValidateDevice") : D3DERR_INVALIDCALL;
    if (passes)
        *passes = result ? 0 : 1;
    Log(result, "ValidateDevice()");
    return result;
}

// The vertices that a number of primitives takes. Ten triangles need 30 as a list but 12 as a
// strip or a fan, which share the last case because each triangle after the first adds one vertex.
uint32_t PrimitiveVertices(uint32_t type, uint32_t count) {
    switch (type) {
    case D3DPT_POINTLIST:
        return count;
    case D3DPT_LINELIST:
        return count * 2;
    case D3DPT_LINESTRIP:
        return count + 1;
    case D3DPT_TRIANGLELIST:
        return count * 3;
    default:
        return count + 2;
    }
}

// Whether a draw reads only vertices that the stream holds.
bool StreamHolds(RecDevice* dev, uint64_t firstVertex, uint64_t vertexCount) {
    RecBuffer* stream = Buf(dev->state.stream);
    if (!stream || stream->dead || !dev->state.streamStride)
        return false;
    // The end is worked out in 64 bits so that large arguments cannot wrap round and pass. With an
    // offset of 32, a stride of 20, first vertex 4 and 3 vertices it is 32 + 7 * 20 = 172, and the
    // buffer must hold at least that much.
    uint64_t end = dev->state.streamOffset + (firstVertex + vertexCount) * dev->state.streamStride;
    return end <= stream->length;
}

D3d9Result DrawPrimitive(D3d9Device* device, uint32_t type, uint32_t startVertex, uint32_t count) {
    RecDevice* dev = Dev(device);
    D3d9Result result = dev && dev->state.inScene && count ? Scripted("DrawPrimitive") : D3DERR_INVALIDCALL;
    if (!result && !StreamHolds(dev, startVertex, PrimitiveVertices(type, count)))
        result = D3DERR_INVALIDCALL;
    Log(result, "DrawPrimitive(%u, %u, %u)", type, startVertex, count);
    return result;
}

D3d9Result DrawIndexedPrimitive(D3d9Device* device, uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                uint32_t vertexCount, uint32_t startIndex, uint32_t count) {
    RecDevice* dev = Dev(device);
    D3d9Result result = dev && dev->state.inScene && count ? Scripted("DrawIndexedPrimitive") : D3DERR_INVALIDCALL;
    RecBuffer* indices = dev ? Buf(dev->state.indices) : nullptr;
    // A draw needs a live index buffer from SetIndices, and a negative base vertex is refused,
    // which makes the cast to unsigned further down exact.
    if (!result && (!indices || indices->dead || baseVertex < 0))
        result = D3DERR_INVALIDCALL;
    if (!result) {
        // Every index read must lie in the index buffer, and every vertex it
        // names in the stream.
        uint32_t indexBytes = indices->format == D3DFMT_INDEX32 ? 4 : 2;
        // Also in 64 bits, in bytes from the start of the buffer. Two triangles of a list from
        // index 6 in 16-bit indices read bytes 12 up to 24, and 24 may not exceed the buffer's
        // length.
        uint64_t end = ((uint64_t)startIndex + PrimitiveVertices(type, count)) * indexBytes;
        if (end > indices->length || !StreamHolds(dev, (uint64_t)baseVertex + minIndex, vertexCount)) {
            result = D3DERR_INVALIDCALL;
        } else {
            for (uint64_t at = (uint64_t)startIndex * indexBytes; at < end; at += indexBytes) {
                uint32_t index = 0;
                memcpy(&index, &indices->bytes[at], indexBytes);
                // Each index must keep to the range that the call declared, before the base vertex
                // is added. With a minimum of 4 and 4 vertices, 4 to 7 pass. StreamHolds has
                // checked that same range against the stream, so together the two tests cover the
                // vertices that are fetched.
                if (index < minIndex || index >= minIndex + vertexCount) {
                    result = D3DERR_INVALIDCALL;
                    break;
                }
            }
        }
    }
    Log(result, "DrawIndexedPrimitive(%u, %d, %u, %u, %u, %u)", type, baseVertex, minIndex, vertexCount, startIndex,
        count);
    return result;
}

D3d9Result DrawPrimitiveUp(D3d9Device* device, uint32_t type, uint32_t count, const void* vertices, uint32_t stride) {
    RecDevice* dev = Dev(device);
    D3d9Result result = dev && dev->state.inScene && count && vertices && stride ? Scripted("DrawPrimitiveUP")
                                                                                 : D3DERR_INVALIDCALL;
    if (!result) {
        // The stream setting is lost after a draw from user memory.
        dev->state.stream = nullptr;
        dev->state.streamOffset = dev->state.streamStride = 0;
    }
    Log(result, "DrawPrimitiveUP(%u, %u, %u)", type, count, stride);
    return result;
}

D3d9Result CreateVertexDeclaration(D3d9Device* device, const D3d9VertexElement* elements, D3d9VertexDecl** out) {
    D3d9Result result = Dev(device) && elements && out ? Scripted("CreateVertexDeclaration") : D3DERR_INVALIDCALL;
    std::string text;
    std::vector<D3d9VertexElement> list;
    if (!result) {
        // The caller's list ends with an element whose stream is 0xFF. The limit of 64 stops the
        // walk when that end does not come.
        for (uint32_t i = 0; i < 64 && elements[i].stream != 0xFF; ++i) {
            list.push_back(elements[i]);
            // Puts the elements into the log as offset:type/usage/index, separated by spaces, so a
            // test can tell declarations apart by their lines. A refused call logs empty brackets.
            text += Format("%s%u:%u/%u/%u", text.empty() ? "" : " ", elements[i].offset, elements[i].type,
                           elements[i].usage, elements[i].usageIndex);
        }
        list.push_back(D3D9_DECL_END);
    }
    std::string call = "CreateVertexDeclaration(" + text + ")";
    if (result) {
        if (out)
            *out = nullptr;
        Log(result, "%s", call.c_str());
        return result;
    }
    auto* decl = Register(new RecDecl, "decl");
    decl->elements = list;
    *out = (D3d9VertexDecl*)decl;
    LogMade(call, D3D_OK, decl);
    return D3D_OK;
}

D3d9Result SetVertexDeclaration(D3d9Device* device, D3d9VertexDecl* declaration) {
    RecDevice* dev = Dev(device);
    D3d9Result result = dev && (!declaration || As<RecDecl>(declaration, KIND_DECL)) ? Scripted("SetVertexDeclaration")
                                                                                     : D3DERR_INVALIDCALL;
    if (!result) {
        // A declaration and a vertex format code replace each other: setting one clears the other
        // here and in SetFvf, so the state shows which came last.
        dev->state.declaration = declaration;
        dev->state.fvf = 0;
    }
    Log(result, "SetVertexDeclaration(%s)", NameOf(declaration));
    return result;
}

D3d9Result SetFvf(D3d9Device* device, uint32_t fvf) {
    RecDevice* dev = Dev(device);
    D3d9Result result = dev ? Scripted("SetFVF") : D3DERR_INVALIDCALL;
    if (!result) {
        dev->state.fvf = fvf;
        dev->state.declaration = nullptr;
    }
    Log(result, "SetFVF(0x%x)", fvf);
    return result;
}

D3d9Result MakeShader(D3d9Device* device, const uint32_t* tokens, D3d9Shader** out, bool vertex) {
    const char* op = vertex ? "CreateVertexShader" : "CreatePixelShader";
    D3d9Result result = Dev(device) && tokens && out ? Scripted(op) : D3DERR_INVALIDCALL;
    std::vector<uint32_t> list;
    if (!result) {
        // The version token, then instructions up to the end token.
        for (uint32_t i = 0; i < 65536; ++i) {
            list.push_back(tokens[i]);
            // The stream carries no length, so the end token decides it. The limit on tokens stops
            // the walk if the end token does not come, and the check below then refuses the
            // stream.
            if (tokens[i] == 0x0000FFFF)
                break;
        }
        // The upper half of the first token tells the kind of shader: 0xFFFE for vertex and 0xFFFF
        // for pixel programs. The version number in the lower half and the instructions are stored
        // without being checked.
        uint32_t version = list[0] >> 16;
        if (list.back() != 0x0000FFFF || version != (vertex ? 0xFFFEu : 0xFFFFu))
            result = D3DERR_INVALIDCALL;
    }
    std::string call = Format("%s(%u tokens)", op, (unsigned)list.size());
    if (result) {
        if (out)
            *out = nullptr;
        Log(result, "%s", call.c_str());
        return result;
    }
    auto* shader = Register(new RecShader, vertex ? "vs" : "ps");
    shader->tokens = list;
    *out = (D3d9Shader*)shader;
    LogMade(call, D3D_OK, shader);
    return D3D_OK;
}

D3d9Result CreateVertexShader(D3d9Device* device, const uint32_t* tokens, D3d9Shader** out) {
    return MakeShader(device, tokens, out, true);
}

D3d9Result CreatePixelShader(D3d9Device* device, const uint32_t* tokens, D3d9Shader** out) {
    return MakeShader(device, tokens, out, false);
}

D3d9Result SetShader(D3d9Device* device, D3d9Shader* shader, bool vertex) {
    RecDevice* dev = Dev(device);
    // Vertex and pixel shaders share one kind, so the lookup accepts either for both calls. Null
    // unbinds the shader.
    D3d9Result result = dev && (!shader || As<RecShader>(shader, KIND_SHADER)) ? D3D_OK : D3DERR_INVALIDCALL;
    if (!result)
        (vertex ? dev->state.vertexShader : dev->state.pixelShader) = shader;
    Log(result, "%s(%s)", vertex ? "SetVertexShader" : "SetPixelShader", NameOf(shader));
    return result;
}

D3d9Result SetVertexShader(D3d9Device* device, D3d9Shader* shader) {
    return SetShader(device, shader, true);
}

D3d9Result SetPixelShader(D3d9Device* device, D3d9Shader* shader) {
    return SetShader(device, shader, false);
}

D3d9Result SetConstants(D3d9Device* device, uint32_t first, const float* values, uint32_t count, bool vertex) {
    RecDevice* dev = Dev(device);
    std::vector<float>* store = dev ? (vertex ? &dev->state.vertexConstants : &dev->state.pixelConstants) : nullptr;
    // The store holds four floats a register, and the sum is taken in 64 bits so that it cannot
    // wrap. Setting 6 registers from 250 needs a store of 256 * 4 = 1024 floats.
    D3d9Result result = store && values && (uint64_t)(first + (uint64_t)count) * 4 <= store->size() ? D3D_OK
                                                                                                     : D3DERR_INVALIDCALL;
    if (!result)
        std::copy(values, values + (size_t)count * 4, store->begin() + (size_t)first * 4);
    Log(result, "%s(%u, %u)", vertex ? "SetVertexShaderConstantF" : "SetPixelShaderConstantF", first, count);
    return result;
}

D3d9Result SetVertexShaderConstantF(D3d9Device* device, uint32_t first, const float* values, uint32_t count) {
    return SetConstants(device, first, values, count, true);
}

D3d9Result SetPixelShaderConstantF(D3d9Device* device, uint32_t first, const float* values, uint32_t count) {
    return SetConstants(device, first, values, count, false);
}

D3d9Result SetStreamSource(D3d9Device* device, uint32_t stream, D3d9Buffer* buffer, uint32_t offset, uint32_t stride) {
    RecDevice* dev = Dev(device);
    RecBuffer* vb = Buf(buffer);
    // Only stream 0 exists. The buffer must be a live vertex buffer, as index buffers share the
    // same handle type and are told apart by their flag. Null unbinds the stream, after which
    // StreamHolds refuses draws from it.
    D3d9Result result = dev && !stream && (!buffer || (vb && !vb->index && !vb->dead)) ? Scripted("SetStreamSource")
                                                                                       : D3DERR_INVALIDCALL;
    if (!result) {
        dev->state.stream = buffer;
        dev->state.streamOffset = offset;
        dev->state.streamStride = stride;
    }
    Log(result, "SetStreamSource(%u, %s, %u, %u)", stream, NameOf(buffer), offset, stride);
    return result;
}

D3d9Result SetIndices(D3d9Device* device, D3d9Buffer* buffer) {
    RecDevice* dev = Dev(device);
    RecBuffer* ib = Buf(buffer);
    D3d9Result result = dev && (!buffer || (ib && ib->index && !ib->dead)) ? Scripted("SetIndices") : D3DERR_INVALIDCALL;
    if (!result)
        dev->state.indices = buffer;
    Log(result, "SetIndices(%s)", NameOf(buffer));
    return result;
}

// ---------------------------------------------------------------------------
// Resources

uint32_t ReleaseBuffer(D3d9Buffer* buffer) {
    return ReleaseLogged(Buf(buffer), "Release");
}

D3d9Result LockBuffer(D3d9Buffer* buffer, uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    RecBuffer* rec = Buf(buffer);
    D3d9Result result = rec && data ? Scripted("Lock", -1, -1, rec->pool) : D3DERR_INVALIDCALL;
    // The sum is widened to 64 bits so that a large size cannot wrap past the test. A size of 0 is
    // accepted and still gives the pointer at the offset.
    if (!result && (rec->dead || offset > rec->length || (uint64_t)offset + size > rec->length))
        result = D3DERR_INVALIDCALL;
    if (!result) {
        ++rec->locks;
        *data = rec->bytes.data() + offset;
    } else if (data) {
        *data = nullptr;
    }
    Log(result, "Lock(%s, %u, %u, 0x%x)", NameOf(buffer), offset, size, flags);
    return result;
}

D3d9Result UnlockBuffer(D3d9Buffer* buffer) {
    RecBuffer* rec = Buf(buffer);
    // Whether the buffer is dead is not asked, so a program can finish a lock that a reset came
    // between. An unlock without a lock is refused.
    D3d9Result result = rec && rec->locks ? D3D_OK : D3DERR_INVALIDCALL;
    if (!result)
        --rec->locks;
    Log(result, "Unlock(%s)", NameOf(buffer));
    return result;
}

uint32_t ReleaseTexture(D3d9Texture* texture) {
    return ReleaseLogged(Tex(texture), "Release");
}

uint32_t GetLevelCount(D3d9Texture* texture) {
    RecTexture* rec = Tex(texture);
    return rec ? rec->levelCount : 0;
}

D3d9Result GetLevelDesc(D3d9Texture* texture, uint32_t level, D3d9SurfaceDesc* desc) {
    RecTexture* rec = Tex(texture);
    D3d9Result result = rec && desc && level < rec->levelCount ? D3D_OK : D3DERR_INVALIDCALL;
    if (!result) {
        // A killed texture has no levels left but keeps its count, so the level number still
        // passes the check above and the size is reported as 0 by 0.
        uint32_t width = rec->levels.empty() ? 0 : rec->levels[level].width;
        uint32_t height = rec->levels.empty() ? 0 : rec->levels[level].height;
        *desc = {rec->format, D3DRTYPE_SURFACE, rec->usage, rec->pool, 0, 0, width, height};
    }
    return result;
}

D3d9Result GetSurfaceLevel(D3d9Texture* texture, uint32_t face, uint32_t level, D3d9Surface** out) {
    RecTexture* rec = Tex(texture);
    D3d9Result result = rec && out && rec->Level(face, level) ? Scripted("GetSurfaceLevel") : D3DERR_INVALIDCALL;
    if (result) {
        if (out)
            *out = nullptr;
        Log(result, "GetSurfaceLevel(%s, %u, %u)", NameOf(texture), face, level);
        return result;
    }
    // Makes a new surface on each call, also for a level asked for before; these share pixels and
    // lock state through the texture. Pool and usage are copied from the texture so that Reset and
    // LockSurface judge the surface by them.
    auto* surface = Register(new RecSurface(rec->device, rec->pool, rec->usage, rec->format), "lvl");
    surface->container = rec;
    surface->face = face;
    surface->level = level;
    // Pairs with the release in Destroy. Without it the texture could be deleted while the surface
    // still points to it.
    ++rec->refs;
    *out = (D3d9Surface*)surface;
    s_log.push_back(Format("GetSurfaceLevel(%s, %u, %u) -> %s", rec->name.c_str(), face, level, surface->name.c_str()));
    return D3D_OK;
}

D3d9Result LockLevel(RecLevel* level, uint32_t format, D3d9LockedRect* locked, const D3d9Rect* rect) {
    if (!level || !locked || level->locked)
        return D3DERR_INVALIDCALL;
    uint32_t bytes, dim;
    FormatBlock(format, &bytes, &dim);
    uint32_t left = 0, top = 0;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
            (uint32_t)rect->right > level->width || (uint32_t)rect->bottom > level->height)
            return D3DERR_INVALIDCALL;
        // Turns pixels into blocks, rounding down to the block that holds the corner. In
        // D3DFMT_DXT1 a corner at (8, 4) is block (2, 1), so the pointer lies one pitch plus 2 * 8
        // bytes into the level.
        left = (uint32_t)rect->left / dim;
        top = (uint32_t)rect->top / dim;
    }
    level->locked = true;
    locked->pitch = (int32_t)level->pitch;
    locked->bits = level->bytes.data() + (size_t)top * level->pitch + (size_t)left * bytes;
    return D3D_OK;
}

D3d9Result LockRect(D3d9Texture* texture, uint32_t face, uint32_t level, D3d9LockedRect* locked, const D3d9Rect* rect,
                    uint32_t flags) {
    RecTexture* rec = Tex(texture);
    D3d9Result result = rec ? Scripted("LockRect", -1, -1, rec->pool) : D3DERR_INVALIDCALL;
    if (!result)
        result = LockLevel(rec->Level(face, level), rec->format, locked, rect);
    // Notes a change only for a successful lock of the top level that may write and does not ask
    // to be left out. Default-pool textures are skipped, as UpdateTexture does not read from them.
    if (!result && rec->pool != D3DPOOL_DEFAULT && !(flags & (D3DLOCK_NO_DIRTY_UPDATE | D3DLOCK_READONLY)) && !level)
        rec->dirty.push_back(rect ? *rect : D3d9Rect{0, 0, 0, 0});
    Log(result, "LockRect(%s, %u, %u, 0x%x)", NameOf(texture), face, level, flags);
    return result;
}

D3d9Result UnlockRect(D3d9Texture* texture, uint32_t face, uint32_t level) {
    RecTexture* rec = Tex(texture);
    RecLevel* pixels = rec ? rec->Level(face, level) : nullptr;
    D3d9Result result = pixels && pixels->locked ? D3D_OK : D3DERR_INVALIDCALL;
    if (!result)
        pixels->locked = false;
    Log(result, "UnlockRect(%s, %u, %u)", NameOf(texture), face, level);
    return result;
}

D3d9Result AddDirtyRect(D3d9Texture* texture, const D3d9Rect* rect) {
    RecTexture* rec = Tex(texture);
    D3d9Result result = rec ? D3D_OK : D3DERR_INVALIDCALL;
    if (!result)
        rec->dirty.push_back(rect ? *rect : D3d9Rect{0, 0, 0, 0});
    Log(result, "AddDirtyRect(%s)", NameOf(texture));
    return result;
}

uint32_t SetLod(D3d9Texture* texture, uint32_t lod) {
    RecTexture* rec = Tex(texture);
    // The setting exists for managed textures alone; for others the call returns 0, keeps nothing
    // and leaves no line in the log.
    if (!rec || rec->pool != D3DPOOL_MANAGED)
        return 0;
    uint32_t old = rec->lod;
    // Held to the last level: with 9 levels a request for 20 is stored as 8. The log shows the
    // number that was asked for and returns the one before it.
    rec->lod = std::min(lod, rec->levelCount - 1);
    Log(D3D_OK, "SetLOD(%s, %u) = %u", rec->name.c_str(), lod, old);
    return old;
}

uint32_t ReleaseSurface(D3d9Surface* surface) {
    return ReleaseLogged(Surf(surface), "Release");
}

D3d9Result GetDesc(D3d9Surface* surface, D3d9SurfaceDesc* desc) {
    RecSurface* rec = Surf(surface);
    RecLevel* pixels = rec ? rec->Pixels() : nullptr;
    D3d9Result result = rec && desc ? D3D_OK : D3DERR_INVALIDCALL;
    if (!result)
        *desc = {rec->format, D3DRTYPE_SURFACE, rec->usage, rec->pool, rec->multiSample, 0,
                 pixels ? pixels->width : 0, pixels ? pixels->height : 0};
    return result;
}

D3d9Result LockSurface(D3d9Surface* surface, D3d9LockedRect* locked, const D3d9Rect* rect, uint32_t flags) {
    RecSurface* rec = Surf(surface);
    D3d9Result result = rec ? Scripted("LockRect", -1, -1, rec->pool) : D3DERR_INVALIDCALL;
    // Only memory a program can reach may be locked.
    if (!result && rec->pool == D3DPOOL_DEFAULT && !rec->container && rec->usage)
        result = D3DERR_INVALIDCALL;
    if (!result)
        result = LockLevel(rec->Pixels(), rec->format, locked, rect);
    Log(result, "LockRect(%s, 0x%x)", NameOf(surface), flags);
    return result;
}

D3d9Result UnlockSurface(D3d9Surface* surface) {
    RecSurface* rec = Surf(surface);
    RecLevel* pixels = rec ? rec->Pixels() : nullptr;
    D3d9Result result = pixels && pixels->locked ? D3D_OK : D3DERR_INVALIDCALL;
    if (!result)
        pixels->locked = false;
    Log(result, "UnlockRect(%s)", NameOf(surface));
    return result;
}

uint32_t ReleaseVertexDecl(D3d9VertexDecl* declaration) {
    return ReleaseLogged(As<RecDecl>(declaration, KIND_DECL), "Release");
}

uint32_t ReleaseShader(D3d9Shader* shader) {
    return ReleaseLogged(As<RecShader>(shader, KIND_SHADER), "Release");
}

// The entries are matched to the members of D3d9Api by position. Several neighbours have the same
// signature, such as the two that set shader constants, so the compiler would accept a swap of
// these; keep this list in the order of the struct.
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
    CreateTexture,
    CreateCubeTexture,
    CreateVertexBuffer,
    CreateIndexBuffer,
    CreateRenderTarget,
    CreateDepthStencilSurface,
    CreateOffscreenPlainSurface,
    UpdateTexture,
    GetRenderTargetData,
    StretchRect,
    SetRenderTarget,
    SetDepthStencilSurface,
    GetDepthStencilSurface,
    BeginScene,
    EndScene,
    Clear,
    SetTransform,
    SetViewport,
    SetMaterial,
    SetClipPlane,
    SetRenderState,
    SetTexture,
    SetTextureStageState,
    SetSamplerState,
    ValidateDevice,
    DrawPrimitive,
    DrawIndexedPrimitive,
    DrawPrimitiveUp,
    CreateVertexDeclaration,
    SetVertexDeclaration,
    SetFvf,
    CreateVertexShader,
    SetVertexShader,
    SetVertexShaderConstantF,
    CreatePixelShader,
    SetPixelShader,
    SetPixelShaderConstantF,
    SetStreamSource,
    SetIndices,
    ReleaseBuffer,
    LockBuffer,
    UnlockBuffer,
    ReleaseTexture,
    GetLevelCount,
    GetLevelDesc,
    GetSurfaceLevel,
    LockRect,
    UnlockRect,
    AddDirtyRect,
    SetLod,
    ReleaseSurface,
    GetDesc,
    LockSurface,
    UnlockSurface,
    ReleaseVertexDecl,
    ReleaseShader,
};

// Shared by the buffer and texture reports. An unknown handle gives an empty record instead of an
// error, so a caller can ask about an object that may already have been released.
D3d9RecResource Info(RecResource* resource, uint32_t bytes) {
    if (!resource)
        return {};
    return {resource->name, resource->pool, resource->usage, bytes, resource->dead, resource->refs};
}

}  // namespace

const D3d9Api* D3d9RecordingApi() {
    return &s_api;
}

// Describes one adapter with hardware transform, pure devices and pixel shaders 2.0. It also runs
// while the globals are being set up, to fill s_profile, so it must not rely on the other
// variables of this file.
D3d9RecProfile D3d9RecDefaultProfile() {
    D3d9RecAdapter adapter;
    D3d9Caps& caps = adapter.caps;
    // CreateDevice and GetDeviceCaps compare the requested type with this one; a device of another
    // type gets no hardware vertex processing.
    caps.deviceType = D3DDEVTYPE_HAL;
    caps.caps2 = D3DCAPS2_FULLSCREENGAMMA;
    caps.devCaps = D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
    caps.textureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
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
    caps.maxPrimitiveCount = 0xFFFFFF;
    caps.maxVertexIndex = 0xFFFFFF;
    caps.maxStreams = 16;
    caps.vertexShaderVersion = D3d9VsVersion(1, 1);
    caps.maxVertexShaderConst = 256;
    caps.pixelShaderVersion = D3d9PsVersion(2, 0);
    strcpy(adapter.identifier.driver, "recording");
    strcpy(adapter.identifier.description, "Recording Adapter");
    adapter.identifier.driverVersion = 0x0001000000000000ull;
    adapter.modes = {{640, 480, 60, D3DFMT_X8R8G8B8},
                     {800, 600, 60, D3DFMT_X8R8G8B8},
                     {1024, 768, 60, D3DFMT_X8R8G8B8},
                     {1280, 1024, 60, D3DFMT_X8R8G8B8}};
    adapter.textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
                              D3DFMT_A4R4G4B4, D3DFMT_A8,       D3DFMT_L8,     D3DFMT_A8L8,     D3DFMT_A4L4,
                              D3DFMT_V8U8,     D3DFMT_R32F,     D3DFMT_DXT1,   D3DFMT_DXT2,     D3DFMT_DXT3,
                              D3DFMT_DXT4,     D3DFMT_DXT5};
    adapter.renderTargetFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                                   D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_R32F};
    adapter.depthFormats = {D3DFMT_D24S8, D3DFMT_D16};
    // Bit n stands for n samples, so this offers 2 and 4.
    adapter.multiSampleTypes = 1u << 2 | 1u << 4;
    adapter.nonMaskableQualities = 4;
    D3d9RecProfile profile;
    profile.adapters.push_back(adapter);
    return profile;
}

void D3d9RecSetProfile(const D3d9RecProfile& profile) {
    s_profile = profile;
}

const D3d9RecProfile& D3d9RecGetProfile() {
    return s_profile;
}

void D3d9RecFail(const D3d9RecFailure& failure) {
    s_failures.push_back(failure);
}

// The log itself and not a copy, so the reference shows later calls too, and references to its
// lines may end when another line is added or the log is cleared.
const std::vector<std::string>& D3d9RecLog() {
    return s_log;
}

void D3d9RecClearLog() {
    s_log.clear();
}

std::vector<std::string> D3d9RecLogFiltered(const std::vector<std::string>& prefixes) {
    std::vector<std::string> lines;
    for (const std::string& line : s_log) {
        for (const std::string& prefix : prefixes) {
            // True when the line starts with the prefix, so "Set" takes in SetTexture as well as
            // SetViewport. The break keeps a line that fits two prefixes from being listed twice;
            // the lines stay in the order of the calls.
            if (!line.compare(0, prefix.size(), prefix)) {
                lines.push_back(line);
                break;
            }
        }
    }
    return lines;
}

const D3d9RecState* D3d9RecDeviceState(D3d9Device* device) {
    RecDevice* dev = Dev(device);
    return dev ? &dev->state : nullptr;
}

D3d9Device* D3d9RecLastDevice() {
    return (D3d9Device*)s_lastDevice;
}

D3d9RecResource D3d9RecBufferInfo(D3d9Buffer* buffer) {
    RecBuffer* rec = Buf(buffer);
    return Info(rec, rec ? rec->length : 0);
}

D3d9RecResource D3d9RecTextureInfo(D3d9Texture* texture) {
    RecTexture* rec = Tex(texture);
    uint32_t bytes = 0;
    if (rec) {
        // Adds up the levels that are still there, so a killed texture reports 0 bytes, unlike a
        // killed buffer, which keeps reporting its length.
        for (const RecLevel& level : rec->levels)
            bytes += (uint32_t)level.bytes.size();
    }
    return Info(rec, bytes);
}

const uint8_t* D3d9RecBufferBytes(D3d9Buffer* buffer) {
    RecBuffer* rec = Buf(buffer);
    return rec && !rec->dead ? rec->bytes.data() : nullptr;
}

std::vector<D3d9VertexElement> D3d9RecDeclElements(D3d9VertexDecl* declaration) {
    RecDecl* rec = As<RecDecl>(declaration, KIND_DECL);
    return rec ? rec->elements : std::vector<D3d9VertexElement>{};
}

uint32_t D3d9RecLiveObjects() {
    return (uint32_t)s_live.size();
}

void D3d9RecReset() {
    // Objects that the program did not release are named on the error output before they are
    // removed, so a leak can be traced to the creating call by its name in the log.
    if (!s_live.empty()) {
        fprintf(stderr, "recording device: %u objects left:", (unsigned)s_live.size());
        for (RecObject* object : s_live)
            fprintf(stderr, " %s", object->name.c_str());
        fprintf(stderr, "\n");
    }
    // The leftovers are deleted directly, whatever their reference counts. This works in any order
    // because the destructors do not touch other objects; going through Release instead could
    // delete an object that the loop has yet to reach. The live set is already empty by then, so
    // old handles are refused afterwards.
    std::set<RecObject*> left;
    left.swap(s_live);
    for (RecObject* object : left)
        delete object;
    s_lastDevice = nullptr;
    s_profile = D3d9RecDefaultProfile();
    s_failures.clear();
    s_log.clear();
    // Starts the names at 1 again, so the next run's log does not depend on what was made before.
    s_counters.clear();
}
