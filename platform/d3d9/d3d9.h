// A Direct3D-9-shaped rendering service in Direct3D 9's own numbers
// (formats, states, usages, pools, lock flags, result codes), holding just
// what the graphics back end calls. It is an operation table over opaque
// objects: loading the "library" picks the implementation that the setting
// names, and tests may put a table of their own in its place.
#pragma once

#include <cstdint>

// These types are only declared, so callers hold pointers and must go through the D3d9Api entries
// for everything, release included.
struct D3d9Object;        // the Direct3D object: adapters and device creation
struct D3d9Device;        // a rendering device
struct D3d9Buffer;        // a vertex or index buffer
// One type serves both shapes; entries that need to tell cube faces apart take a face number.
struct D3d9Texture;       // a 2D or cube texture
struct D3d9Surface;       // a surface: back buffer, depth buffer, render target, texture level
struct D3d9VertexDecl;    // a vertex declaration
struct D3d9Shader;        // a vertex or pixel shader

using D3d9Result = uint32_t;

// ---------------------------------------------------------------------------
// Result codes

constexpr D3d9Result D3D_OK = 0;
// Failures have the top bit set. The D3DERR codes share the upper half 0x8876 and differ in the
// lower half.
constexpr D3d9Result E_FAIL = 0x80004005;
constexpr D3d9Result E_OUTOFMEMORY = 0x8007000E;
constexpr D3d9Result D3DERR_WRONGTEXTUREFORMAT = 0x88760818;
constexpr D3d9Result D3DERR_DRIVERINTERNALERROR = 0x88760827;
constexpr D3d9Result D3DERR_OUTOFVIDEOMEMORY = 0x8876017C;
// Answers a lock made with D3DLOCK_DONOTWAIT while the resource is in use. D3d9Failed counts it as
// a failure although trying again later can succeed.
constexpr D3d9Result D3DERR_WASSTILLDRAWING = 0x8876021C;
constexpr D3d9Result D3DERR_NOTFOUND = 0x88760866;
constexpr D3d9Result D3DERR_MOREDATA = 0x88760867;
// The device cannot be used or reset yet; the caller has to wait and ask testCooperativeLevel
// again.
constexpr D3d9Result D3DERR_DEVICELOST = 0x88760868;
// The device can now be brought back with reset.
constexpr D3d9Result D3DERR_DEVICENOTRESET = 0x88760869;
constexpr D3d9Result D3DERR_NOTAVAILABLE = 0x8876086A;
constexpr D3d9Result D3DERR_INVALIDDEVICE = 0x8876086B;
constexpr D3d9Result D3DERR_INVALIDCALL = 0x8876086C;

// Tests the sign bit, not equality with D3D_OK, so a success code other than 0 also passes:
// 0x8876086C fails, 0 and 1 do not.
inline bool D3d9Failed(D3d9Result result) {
    return (result & 0x80000000u) != 0;
}

constexpr uint32_t D3D_SDK_VERSION = 32;

// ---------------------------------------------------------------------------
// Formats

constexpr uint32_t D3d9FourCc(char a, char b, char c, char d) {
    // The first character lands in the lowest byte, so 'DXT1' is 0x31545844 and reads in order in
    // a little-endian file. The casts through uint8_t keep a negative char from spreading ones
    // into the higher bytes.
    return (uint32_t)(uint8_t)a | (uint32_t)(uint8_t)b << 8 | (uint32_t)(uint8_t)c << 16 | (uint32_t)(uint8_t)d << 24;
}

// The fixed 32-bit base has room for the four-character codes, and the values convert without a
// cast to the uint32_t parameters of the table.
enum D3d9Format : uint32_t {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    // Names list the channels from the highest bits down, so in little-endian memory this pixel is
    // stored as blue, green, red, alpha.
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_R3G3B2 = 27,
    D3DFMT_A8 = 28,
    D3DFMT_A8R3G3B2 = 29,
    D3DFMT_X4R4G4B4 = 30,
    D3DFMT_A2B10G10R10 = 31,
    D3DFMT_A8B8G8R8 = 32,
    D3DFMT_X8B8G8R8 = 33,
    D3DFMT_G16R16 = 34,
    D3DFMT_A2R10G10B10 = 35,
    // P formats hold palette indices, not colours.
    D3DFMT_A8P8 = 40,
    D3DFMT_P8 = 41,
    D3DFMT_L8 = 50,
    D3DFMT_A8L8 = 51,
    D3DFMT_A4L4 = 52,
    // V and U are signed components, used for bump map offsets.
    D3DFMT_V8U8 = 60,
    D3DFMT_V16U16 = 64,
    D3DFMT_D32 = 71,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_D16 = 80,
    D3DFMT_VERTEXDATA = 100,
    // Width of the indices in createIndexBuffer: 2 bytes each here, 4 for D3DFMT_INDEX32.
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
    D3DFMT_R32F = 114,
    // The DXT formats store blocks of 4 by 4 texels, 8 bytes a block for DXT1 and 16 for the
    // others. An 8 by 8 DXT1 level is therefore 4 blocks or 32 bytes.
    D3DFMT_DXT1 = D3d9FourCc('D', 'X', 'T', '1'),
    // DXT2 and DXT4 have the block layouts of DXT3 and DXT5, with colour already multiplied by
    // alpha.
    D3DFMT_DXT2 = D3d9FourCc('D', 'X', 'T', '2'),
    D3DFMT_DXT3 = D3d9FourCc('D', 'X', 'T', '3'),
    D3DFMT_DXT4 = D3d9FourCc('D', 'X', 'T', '4'),
    D3DFMT_DXT5 = D3d9FourCc('D', 'X', 'T', '5'),
};

// ---------------------------------------------------------------------------
// Creation, resources and locks

enum D3d9DevType : uint32_t {
    D3DDEVTYPE_HAL = 1,
    D3DDEVTYPE_REF = 2,
    D3DDEVTYPE_SW = 3,
};

constexpr uint32_t D3DCREATE_FPU_PRESERVE = 0x2;
constexpr uint32_t D3DCREATE_MULTITHREADED = 0x4;
// Needs hardware vertex processing, and leaves most device state unreadable.
constexpr uint32_t D3DCREATE_PUREDEVICE = 0x10;
// Exactly one of the software, hardware and mixed vertex processing flags has to be given to
// createDevice.
constexpr uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr uint32_t D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr uint32_t D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

// The pool decides what a reset costs: default-pool resources must be released before it and made
// again after it, while managed ones are restored from a system memory copy.
enum D3d9Pool : uint32_t {
    D3DPOOL_DEFAULT = 0,
    D3DPOOL_MANAGED = 1,
    D3DPOOL_SYSTEMMEM = 2,
    D3DPOOL_SCRATCH = 3,
};

// Render targets and depth buffers have to be in the default pool.
constexpr uint32_t D3DUSAGE_RENDERTARGET = 0x1;
constexpr uint32_t D3DUSAGE_DEPTHSTENCIL = 0x2;
constexpr uint32_t D3DUSAGE_WRITEONLY = 0x8;
constexpr uint32_t D3DUSAGE_SOFTWAREPROCESSING = 0x10;
// Allows the discard and no-overwrite locks; it cannot be combined with the managed pool.
constexpr uint32_t D3DUSAGE_DYNAMIC = 0x200;

constexpr uint32_t D3DLOCK_READONLY = 0x10;
constexpr uint32_t D3DLOCK_NOSYSLOCK = 0x800;
// The caller promises not to touch data that earlier draws may still read, so the lock need not
// wait. Usual for appending to a dynamic buffer.
constexpr uint32_t D3DLOCK_NOOVERWRITE = 0x1000;
// Gives up the old contents, so the driver may hand out fresh memory instead of waiting. Whatever
// is needed must be written again.
constexpr uint32_t D3DLOCK_DISCARD = 0x2000;
constexpr uint32_t D3DLOCK_DONOTWAIT = 0x4000;
// Keeps the locked area out of the dirty region, which then has to be marked with addDirtyRect if
// it is to be uploaded.
constexpr uint32_t D3DLOCK_NO_DIRTY_UPDATE = 0x8000;

enum D3d9ResourceType : uint32_t {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_VOLUME = 2,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VOLUMETEXTURE = 4,
    D3DRTYPE_CUBETEXTURE = 5,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
};

// From 2 up the value is the number of samples. D3DMULTISAMPLE_NONMASKABLE gives no count; the
// quality level chooses among what the device offers.
enum D3d9MultiSample : uint32_t {
    D3DMULTISAMPLE_NONE = 0,
    D3DMULTISAMPLE_NONMASKABLE = 1,
    D3DMULTISAMPLE_2_SAMPLES = 2,
    D3DMULTISAMPLE_3_SAMPLES = 3,
    D3DMULTISAMPLE_4_SAMPLES = 4,
    D3DMULTISAMPLE_8_SAMPLES = 8,
    D3DMULTISAMPLE_16_SAMPLES = 16,
};

// The back buffer's contents are undefined after present, so a frame must be drawn in full.
// Multisampling requires this swap effect.
constexpr uint32_t D3DSWAPEFFECT_DISCARD = 1;
constexpr uint32_t D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
constexpr uint32_t D3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr uint32_t D3DPRESENT_INTERVAL_ONE = 1;
constexpr uint32_t D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000;
constexpr uint32_t D3DBACKBUFFER_TYPE_MONO = 0;

// Bits to be combined for clear; asking for depth or stencil without such a buffer bound is an
// error.
constexpr uint32_t D3DCLEAR_TARGET = 1;
constexpr uint32_t D3DCLEAR_ZBUFFER = 2;
constexpr uint32_t D3DCLEAR_STENCIL = 4;

// As the mip filter this turns mipmapping off, so the largest level is sampled.
constexpr uint32_t D3DTEXF_NONE = 0;
constexpr uint32_t D3DTEXF_POINT = 1;
constexpr uint32_t D3DTEXF_LINEAR = 2;
constexpr uint32_t D3DTEXF_ANISOTROPIC = 3;

// Draw counts are in primitives, not vertices. Two triangles take 6 vertices as a list and 4 as a
// strip or fan; two lines take 4 as a list and 3 as a strip.
enum D3d9Primitive : uint32_t {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

// ---------------------------------------------------------------------------
// Render, sampler and texture stage states and their values

enum D3d9RenderState : uint32_t {
    // State numbers have gaps because they are Direct3D 9's own; they must not be renumbered.
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    // An alpha from 0 to 255, compared through D3DRS_ALPHAFUNC when the alpha test is on.
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_FOGCOLOR = 34,
    D3DRS_STENCILENABLE = 52,
    D3DRS_STENCILFAIL = 53,
    D3DRS_STENCILZFAIL = 54,
    D3DRS_STENCILPASS = 55,
    // The test compares reference & mask with stored & mask. The fail, z-fail and pass operations
    // then choose what is stored, limited by the write mask.
    D3DRS_STENCILFUNC = 56,
    D3DRS_STENCILREF = 57,
    D3DRS_STENCILMASK = 58,
    D3DRS_STENCILWRITEMASK = 59,
    // The constant colour that D3DTA_TFACTOR reads in a texture stage.
    D3DRS_TEXTUREFACTOR = 60,
    D3DRS_AMBIENT = 139,
    D3DRS_LOCALVIEWER = 142,
    D3DRS_NORMALIZENORMALS = 143,
    // A bit for each plane, so planes 0 and 2 together are 0x5.
    D3DRS_CLIPPLANEENABLE = 152,
    D3DRS_MULTISAMPLEANTIALIAS = 161,
    // Bits 1, 2, 4 and 8 let red, green, blue and alpha be written.
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_BLENDOP = 171,
    // A float passed as its bit pattern in the 32-bit value; 1.0f is sent as 0x3F800000, not as 1.
    D3DRS_DEPTHBIAS = 195,
};

enum D3d9SamplerState : uint32_t {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
    // Also the bits of a float.
    D3DSAMP_MIPMAPLODBIAS = 8,
    D3DSAMP_MAXANISOTROPY = 10,
};

enum D3d9StageState : uint32_t {
    // D3DTOP_DISABLE here switches off this stage and those after it.
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    // The four matrix entries take states 7 to 10 and hold float bits, as do the luminance scale
    // and offset.
    D3DTSS_BUMPENVMAT00 = 7,  // then 01, 10 and 11
    // Chooses the vertex's texture coordinate set for the stage, so two stages can share one set.
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_BUMPENVLSCALE = 22,
    D3DTSS_BUMPENVLOFFSET = 23,
    D3DTSS_TEXTURETRANSFORMFLAGS = 24,
};

// Values run on from 1 without gaps, so order is meaning: an entry put in the middle would shift
// those after it. D3DTOP_MODULATE is 4 and D3DTOP_DOTPRODUCT3 is 24.
enum D3d9TextureOp : uint32_t {
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1,
    D3DTOP_SELECTARG2,
    D3DTOP_MODULATE,
    D3DTOP_MODULATE2X,
    D3DTOP_MODULATE4X,
    D3DTOP_ADD,
    // Adds the arguments and subtracts one half, so 0.5 acts as neutral.
    D3DTOP_ADDSIGNED,
    D3DTOP_ADDSIGNED2X,
    D3DTOP_SUBTRACT,
    // Computes a + b - a * b, which cannot pass 1: two halves give 0.75.
    D3DTOP_ADDSMOOTH,
    D3DTOP_BLENDDIFFUSEALPHA,
    D3DTOP_BLENDTEXTUREALPHA,
    D3DTOP_BLENDFACTORALPHA,
    D3DTOP_BLENDTEXTUREALPHAPM,
    D3DTOP_BLENDCURRENTALPHA,
    D3DTOP_PREMODULATE,
    D3DTOP_MODULATEALPHA_ADDCOLOR,
    D3DTOP_MODULATECOLOR_ADDALPHA,
    D3DTOP_MODULATEINVALPHA_ADDCOLOR,
    D3DTOP_MODULATEINVCOLOR_ADDALPHA,
    D3DTOP_BUMPENVMAP,
    D3DTOP_BUMPENVMAPLUMINANCE,
    D3DTOP_DOTPRODUCT3,
};

// Stage arguments, with their modifiers.
enum D3d9TextureArg : uint32_t {
    D3DTA_DIFFUSE = 0,
    // The result of the previous stage; in stage 0 it reads the diffuse colour.
    D3DTA_CURRENT = 1,
    D3DTA_TEXTURE = 2,
    D3DTA_TFACTOR = 3,
    D3DTA_SPECULAR = 4,
    D3DTA_TEMP = 5,
    // Separates the source from its modifiers: D3DTA_TEXTURE | D3DTA_COMPLEMENT is 0x12, and
    // masking gives 2 again.
    D3DTA_SELECTMASK = 0xF,
    D3DTA_COMPLEMENT = 0x10,
    D3DTA_ALPHAREPLICATE = 0x20,
};

// Factors for the source and destination sides of the blend. Ordinary transparency pairs
// D3DBLEND_SRCALPHA with D3DBLEND_INVSRCALPHA.
enum D3d9Blend : uint32_t {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
    // For colour this is the smaller of source alpha and 1 - destination alpha; for alpha it is 1.
    D3DBLEND_SRCALPHASAT = 11,
};

// Shared by the depth, alpha and stencil tests. The new value, or the reference for stencil, is on
// the left: D3DCMP_LESS passes when it is smaller than the stored one.
enum D3d9Compare : uint32_t {
    D3DCMP_NEVER = 1,
    D3DCMP_LESS,
    D3DCMP_EQUAL,
    D3DCMP_LESSEQUAL,
    D3DCMP_GREATER,
    D3DCMP_NOTEQUAL,
    D3DCMP_GREATEREQUAL,
    D3DCMP_ALWAYS,
};

enum D3d9StencilOp : uint32_t {
    D3DSTENCILOP_KEEP = 1,
    D3DSTENCILOP_ZERO,
    D3DSTENCILOP_REPLACE,
    // The SAT operations stop at the ends of the range, while D3DSTENCILOP_INCR and
    // D3DSTENCILOP_DECR wrap: 255 in an 8-bit buffer becomes 0.
    D3DSTENCILOP_INCRSAT,
    D3DSTENCILOP_DECRSAT,
    D3DSTENCILOP_INVERT,
    D3DSTENCILOP_INCR,
    D3DSTENCILOP_DECR,
};

constexpr uint32_t D3DCULL_NONE = 1;
// Names the winding that is thrown away, not the one that is kept.
constexpr uint32_t D3DCULL_CW = 2;
constexpr uint32_t D3DCULL_CCW = 3;
constexpr uint32_t D3DFILL_POINT = 1;
constexpr uint32_t D3DFILL_WIREFRAME = 2;
constexpr uint32_t D3DFILL_SOLID = 3;
constexpr uint32_t D3DTADDRESS_WRAP = 1;
constexpr uint32_t D3DTADDRESS_MIRROR = 2;
constexpr uint32_t D3DTADDRESS_CLAMP = 3;
constexpr uint32_t D3DTADDRESS_BORDER = 4;
constexpr uint32_t D3DTADDRESS_MIRRORONCE = 5;
// Combined with a coordinate count; the coordinates are divided by their last element before
// sampling.
constexpr uint32_t D3DTTFF_PROJECTED = 0x100;

// ---------------------------------------------------------------------------
// Capabilities

constexpr uint32_t D3DCAPS2_FULLSCREENGAMMA = 0x20000;
constexpr uint32_t D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
constexpr uint32_t D3DDEVCAPS_HWRASTERIZATION = 0x80000;
constexpr uint32_t D3DDEVCAPS_PUREDEVICE = 0x100000;
// Set alone, texture sides must be powers of two. With D3DPTEXTURECAPS_NONPOW2CONDITIONAL also
// set, other sizes work under restrictions such as clamped addressing and no mipmaps. With it
// clear there is no such rule.
constexpr uint32_t D3DPTEXTURECAPS_POW2 = 0x2;
constexpr uint32_t D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
constexpr uint32_t D3DPTEXTURECAPS_VOLUMEMAP = 0x2000;
constexpr uint32_t D3DPTFILTERCAPS_MINFPOINT = 0x100;
constexpr uint32_t D3DPTFILTERCAPS_MINFLINEAR = 0x200;
constexpr uint32_t D3DPTFILTERCAPS_MINFANISOTROPIC = 0x400;
constexpr uint32_t D3DPTFILTERCAPS_MIPFPOINT = 0x10000;
constexpr uint32_t D3DPTFILTERCAPS_MIPFLINEAR = 0x20000;
constexpr uint32_t D3DPTFILTERCAPS_MAGFPOINT = 0x1000000;
constexpr uint32_t D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000;

// Version 3.0 is 0xFFFE0300 and 1.1 is 0xFFFE0101, so versions of one kind can be compared with
// >=. The minor number must stay below 256 or it runs into the major one.
constexpr uint32_t D3d9VsVersion(uint32_t major, uint32_t minor) {
    return 0xFFFE0000u | major << 8 | minor;
}
// The upper half differs from that of vertex shaders, so a pixel version must not be compared with
// a vertex version. Version 2.0 is 0xFFFF0200.
constexpr uint32_t D3d9PsVersion(uint32_t major, uint32_t minor) {
    return 0xFFFF0000u | major << 8 | minor;
}

// The capabilities that the back end reads.
struct D3d9Caps {
    uint32_t deviceType;
    uint32_t adapterOrdinal;
    // The caps words are bit sets, to be tested with the matching D3DCAPS2, D3DDEVCAPS and D3DPT
    // constants.
    uint32_t caps2;
    uint32_t devCaps;
    uint32_t primitiveMiscCaps;
    uint32_t rasterCaps;
    uint32_t textureCaps;
    uint32_t textureFilterCaps;
    uint32_t cubeTextureFilterCaps;
    uint32_t textureOpCaps;
    uint32_t stencilCaps;
    uint32_t maxTextureWidth;
    uint32_t maxTextureHeight;
    uint32_t maxAnisotropy;
    // Stages and simultaneous textures are separate limits: a device may offer more blend stages
    // than textures it can sample at once.
    uint32_t maxTextureBlendStages;
    uint32_t maxSimultaneousTextures;
    uint32_t maxUserClipPlanes;
    uint32_t maxVertexBlendMatrices;
    // Limits one draw call, so a larger mesh has to be split.
    uint32_t maxPrimitiveCount;
    uint32_t maxVertexIndex;
    uint32_t maxStreams;
    // In the form of D3d9VsVersion; pixelShaderVersion is in that of D3d9PsVersion.
    uint32_t vertexShaderVersion;
    uint32_t maxVertexShaderConst;
    uint32_t pixelShaderVersion;
};

constexpr unsigned D3D9_DESCRIPTION_BYTES = 512;

struct D3d9AdapterIdentifier {
    char driver[D3D9_DESCRIPTION_BYTES];
    char description[D3D9_DESCRIPTION_BYTES];
    uint64_t driverVersion;  // four 16-bit parts, the most significant first
    uint32_t vendorId;
    uint32_t deviceId;
    uint32_t subSysId;
    uint32_t revision;
};

struct D3d9DisplayMode {
    uint32_t width;
    uint32_t height;
    uint32_t refreshRate;
    uint32_t format;
};

// Given to createDevice and reset through a non-const pointer, because a windowed size of 0 is
// filled in from the window.
struct D3d9PresentParameters {
    uint32_t backBufferWidth;
    uint32_t backBufferHeight;
    uint32_t backBufferFormat;
    uint32_t backBufferCount;
    uint32_t multiSampleType;
    // Must be below the qualityLevels that checkDeviceMultiSampleType answers for the same format
    // and type.
    uint32_t multiSampleQuality;
    uint32_t swapEffect;
    void* deviceWindow;
    uint32_t windowed;
    // When nonzero the device makes its own depth buffer in autoDepthStencilFormat and makes it
    // again on reset.
    uint32_t enableAutoDepthStencil;
    uint32_t autoDepthStencilFormat;
    uint32_t flags;
    // Has to be 0 in windowed mode, where the desktop sets the rate.
    uint32_t fullScreenRefreshRate;
    uint32_t presentationInterval;
};

// The right and bottom edges lie outside the area: {0, 0, 4, 2} is 4 wide and 2 high.
struct D3d9Rect {
    int32_t left, top, right, bottom;
};

// Row y starts at bits + y * pitch, counted in bytes. The pitch may exceed the width times the
// pixel size, so rows must be copied one by one. For DXT formats a row is a row of blocks.
struct D3d9LockedRect {
    int32_t pitch;
    void* bits;
};

struct D3d9SurfaceDesc {
    uint32_t format;
    uint32_t type;  // D3d9ResourceType
    uint32_t usage;
    uint32_t pool;
    uint32_t multiSampleType;
    uint32_t multiSampleQuality;
    uint32_t width;
    uint32_t height;
};

struct D3d9Viewport {
    uint32_t x, y, width, height;
    // The depth range that clip space z from 0 to 1 is mapped to.
    float minZ, maxZ;
};

struct D3d9Material {
    float diffuse[4], ambient[4], specular[4], emissive[4];
    float power;
};

// Maps each 8-bit channel level to a 16-bit output; an unchanged picture has entry i at i * 257.
struct D3d9GammaRamp {
    uint16_t red[256], green[256], blue[256];
};

// ---------------------------------------------------------------------------
// Vertex formats and declarations

constexpr uint32_t D3DFVF_XYZ = 0x2;
// Positions already in screen space, which skip transformation and lighting.
constexpr uint32_t D3DFVF_XYZRHW = 0x4;
constexpr uint32_t D3DFVF_XYZB1 = 0x6;
// Position kinds are values, not flags: D3DFVF_XYZB1 (0x6) contains the bits of D3DFVF_XYZ (0x2).
// Mask first and compare for equality.
constexpr uint32_t D3DFVF_POSITION_MASK = 0x400E;
constexpr uint32_t D3DFVF_NORMAL = 0x10;
constexpr uint32_t D3DFVF_DIFFUSE = 0x40;
constexpr uint32_t D3DFVF_SPECULAR = 0x80;
// Holds the number of texture coordinate sets: 0x112 is position, normal and one set, since 0x100
// >> 8 is 1. With the default two floats a set, that vertex is 12 + 12 + 8 = 32 bytes.
constexpr uint32_t D3DFVF_TEXCOUNT_MASK = 0xF00;
constexpr uint32_t D3DFVF_TEXCOUNT_SHIFT = 8;
// The last blend weight is then read as four byte-sized matrix indices.
constexpr uint32_t D3DFVF_LASTBETA_UBYTE4 = 0x1000;
constexpr uint32_t D3DFVF_LASTBETA_D3DCOLOR = 0x8000;

// FLOAT1 to FLOAT4 take 4 to 16 bytes; the colour and byte types take 4. D3DDECLTYPE_D3DCOLOR is
// scaled to 0 to 1, while D3DDECLTYPE_UBYTE4 keeps 0 to 255.
enum D3d9DeclType : uint8_t {
    D3DDECLTYPE_FLOAT1 = 0,
    D3DDECLTYPE_FLOAT2 = 1,
    D3DDECLTYPE_FLOAT3 = 2,
    D3DDECLTYPE_FLOAT4 = 3,
    D3DDECLTYPE_D3DCOLOR = 4,
    D3DDECLTYPE_UBYTE4 = 5,
    D3DDECLTYPE_UNUSED = 17,
};

enum D3d9DeclUsage : uint8_t {
    D3DDECLUSAGE_POSITION = 0,
    D3DDECLUSAGE_BLENDWEIGHT = 1,
    D3DDECLUSAGE_BLENDINDICES = 2,
    D3DDECLUSAGE_NORMAL = 3,
    D3DDECLUSAGE_PSIZE = 4,
    D3DDECLUSAGE_TEXCOORD = 5,
    D3DDECLUSAGE_TANGENT = 6,
    D3DDECLUSAGE_BINORMAL = 7,
    // A position that is already transformed, the counterpart of D3DFVF_XYZRHW.
    D3DDECLUSAGE_POSITIONT = 9,
    D3DDECLUSAGE_COLOR = 10,
    D3DDECLUSAGE_FOG = 11,
};

constexpr uint8_t D3DDECLMETHOD_DEFAULT = 0;

// Places one component of a vertex in a stream, with the offset in bytes from the start of that
// stream's vertex. Usage and usageIndex together tie it to a shader input, so TEXCOORD with index
// 1 is the second coordinate set.
struct D3d9VertexElement {
    uint16_t stream;  // 0xFF ends a declaration
    uint16_t offset;
    uint8_t type;
    uint8_t method;
    uint8_t usage;
    uint8_t usageIndex;
};

// Must close the array given to createVertexDeclaration, which takes no count.
constexpr D3d9VertexElement D3D9_DECL_END = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};

// ---------------------------------------------------------------------------
// The operation table. Every entry follows the Direct3D 9 call of the same
// name; objects handed out carry one reference each, and the release entries
// answer the references left.

struct D3d9Api {
    // The Direct3D object (Direct3DCreate9 and IDirect3D9).
    D3d9Object* (*create)(uint32_t sdkVersion);
    uint32_t (*releaseObject)(D3d9Object* d3d);
    uint32_t (*getAdapterCount)(D3d9Object* d3d);
    D3d9Result (*getDeviceCaps)(D3d9Object* d3d, uint32_t adapter, uint32_t deviceType, D3d9Caps* caps);
    D3d9Result (*getAdapterIdentifier)(D3d9Object* d3d, uint32_t adapter, uint32_t flags,
                                       D3d9AdapterIdentifier* identifier);
    uint32_t (*getAdapterModeCount)(D3d9Object* d3d, uint32_t adapter, uint32_t format);
    // Modes are numbered from 0 to one less than getAdapterModeCount answers for the same format.
    D3d9Result (*enumAdapterModes)(D3d9Object* d3d, uint32_t adapter, uint32_t format, uint32_t mode,
                                   D3d9DisplayMode* out);
    D3d9Result (*getAdapterDisplayMode)(D3d9Object* d3d, uint32_t adapter, D3d9DisplayMode* out);
    D3d9Result (*checkDeviceFormat)(D3d9Object* d3d, uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                    uint32_t usage, uint32_t resourceType, uint32_t checkFormat);
    D3d9Result (*checkDepthStencilMatch)(D3d9Object* d3d, uint32_t adapter, uint32_t deviceType,
                                         uint32_t adapterFormat, uint32_t renderTargetFormat,
                                         uint32_t depthStencilFormat);
    D3d9Result (*checkDeviceMultiSampleType)(D3d9Object* d3d, uint32_t adapter, uint32_t deviceType,
                                             uint32_t surfaceFormat, uint32_t windowed, uint32_t multiSampleType,
                                             uint32_t* qualityLevels);
    D3d9Result (*createDevice)(D3d9Object* d3d, uint32_t adapter, uint32_t deviceType, void* focusWindow,
                               uint32_t behaviorFlags, D3d9PresentParameters* parameters, D3d9Device** out);

    // The device (IDirect3DDevice9).
    uint32_t (*releaseDevice)(D3d9Device* device);
    // Asked after present reports a lost device: D3DERR_DEVICELOST means wait,
    // D3DERR_DEVICENOTRESET means call reset.
    D3d9Result (*testCooperativeLevel)(D3d9Device* device);
    uint32_t (*getAvailableTextureMem)(D3d9Device* device);
    D3d9Result (*evictManagedResources)(D3d9Device* device);
    D3d9Result (*getDisplayMode)(D3d9Device* device, uint32_t swapChain, D3d9DisplayMode* out);
    // Fails while default-pool resources are still held, including surfaces obtained from
    // getBackBuffer. Render states return to their defaults, so they have to be set again.
    D3d9Result (*reset)(D3d9Device* device, D3d9PresentParameters* parameters);
    D3d9Result (*present)(D3d9Device* device);
    // Adds a reference that the caller must release, as getDepthStencilSurface and getSurfaceLevel
    // do.
    D3d9Result (*getBackBuffer)(D3d9Device* device, uint32_t swapChain, uint32_t index, uint32_t type,
                                D3d9Surface** out);
    D3d9Result (*setDialogBoxMode)(D3d9Device* device, uint32_t enable);
    void (*setGammaRamp)(D3d9Device* device, uint32_t swapChain, uint32_t flags, const D3d9GammaRamp* ramp);
    void (*getGammaRamp)(D3d9Device* device, uint32_t swapChain, D3d9GammaRamp* ramp);
    // A level count of 0 asks for the full chain down to 1 by 1, so 256 by 256 gets 9 levels.
    D3d9Result (*createTexture)(D3d9Device* device, uint32_t width, uint32_t height, uint32_t levels,
                                uint32_t usage, uint32_t format, uint32_t pool, D3d9Texture** out);
    D3d9Result (*createCubeTexture)(D3d9Device* device, uint32_t edge, uint32_t levels, uint32_t usage,
                                    uint32_t format, uint32_t pool, D3d9Texture** out);
    D3d9Result (*createVertexBuffer)(D3d9Device* device, uint32_t length, uint32_t usage, uint32_t fvf,
                                     uint32_t pool, D3d9Buffer** out);
    D3d9Result (*createIndexBuffer)(D3d9Device* device, uint32_t length, uint32_t usage, uint32_t format,
                                    uint32_t pool, D3d9Buffer** out);
    D3d9Result (*createRenderTarget)(D3d9Device* device, uint32_t width, uint32_t height, uint32_t format,
                                     uint32_t multiSample, uint32_t multiSampleQuality, uint32_t lockable,
                                     D3d9Surface** out);
    D3d9Result (*createDepthStencilSurface)(D3d9Device* device, uint32_t width, uint32_t height, uint32_t format,
                                            uint32_t multiSample, uint32_t multiSampleQuality, uint32_t discard,
                                            D3d9Surface** out);
    D3d9Result (*createOffscreenPlainSurface)(D3d9Device* device, uint32_t width, uint32_t height,
                                              uint32_t format, uint32_t pool, D3d9Surface** out);
    // Copies the dirty parts of a system memory texture to a default-pool one of the same format.
    D3d9Result (*updateTexture)(D3d9Device* device, D3d9Texture* source, D3d9Texture* dest);
    // The destination has to be a system memory surface of the same size and format.
    D3d9Result (*getRenderTargetData)(D3d9Device* device, D3d9Surface* renderTarget, D3d9Surface* dest);
    D3d9Result (*stretchRect)(D3d9Device* device, D3d9Surface* source, const D3d9Rect* sourceRect,
                              D3d9Surface* dest, const D3d9Rect* destRect, uint32_t filter);
    // Setting target 0 also resets the viewport to the whole surface, so setViewport must come
    // after it.
    D3d9Result (*setRenderTarget)(D3d9Device* device, uint32_t index, D3d9Surface* surface);
    D3d9Result (*setDepthStencilSurface)(D3d9Device* device, D3d9Surface* surface);
    D3d9Result (*getDepthStencilSurface)(D3d9Device* device, D3d9Surface** out);
    // Draw calls belong between this and endScene, and pairs must not be nested.
    D3d9Result (*beginScene)(D3d9Device* device);
    D3d9Result (*endScene)(D3d9Device* device);
    D3d9Result (*clear)(D3d9Device* device, uint32_t flags, uint32_t color, float z, uint32_t stencil);
    // The matrix is stored by rows for row vectors, so a translation sits in elements 12 to 14.
    D3d9Result (*setTransform)(D3d9Device* device, uint32_t state, const float matrix[16]);
    D3d9Result (*setViewport)(D3d9Device* device, const D3d9Viewport* viewport);
    D3d9Result (*setMaterial)(D3d9Device* device, const D3d9Material* material);
    D3d9Result (*setClipPlane)(D3d9Device* device, uint32_t index, const float plane[4]);
    D3d9Result (*setRenderState)(D3d9Device* device, uint32_t state, uint32_t value);
    D3d9Result (*setTexture)(D3d9Device* device, uint32_t stage, D3d9Texture* texture);
    D3d9Result (*setTextureStageState)(D3d9Device* device, uint32_t stage, uint32_t type, uint32_t value);
    D3d9Result (*setSamplerState)(D3d9Device* device, uint32_t sampler, uint32_t type, uint32_t value);
    D3d9Result (*validateDevice)(D3d9Device* device, uint32_t* passes);
    D3d9Result (*drawPrimitive)(D3d9Device* device, uint32_t type, uint32_t startVertex, uint32_t count);
    // baseVertex is added to each index: index 5 with base 100 reads vertex 105. minIndex and
    // vertexCount bound the indices before that addition. Two listed triangles from startIndex 6
    // read indices 6 to 11.
    D3d9Result (*drawIndexedPrimitive)(D3d9Device* device, uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                       uint32_t vertexCount, uint32_t startIndex, uint32_t count);
    // Draws from the caller's memory and leaves stream 0 unset, so a buffer drawn next must be
    // bound again.
    D3d9Result (*drawPrimitiveUp)(D3d9Device* device, uint32_t type, uint32_t count, const void* vertices,
                                  uint32_t stride);
    D3d9Result (*createVertexDeclaration)(D3d9Device* device, const D3d9VertexElement* elements,
                                          D3d9VertexDecl** out);
    D3d9Result (*setVertexDeclaration)(D3d9Device* device, D3d9VertexDecl* declaration);
    // Takes the place of the current vertex declaration, just as setVertexDeclaration replaces the
    // FVF.
    D3d9Result (*setFvf)(D3d9Device* device, uint32_t fvf);
    // No length is passed; the token stream has to finish with the end token 0x0000FFFF.
    D3d9Result (*createVertexShader)(D3d9Device* device, const uint32_t* tokens, D3d9Shader** out);
    D3d9Result (*setVertexShader)(D3d9Device* device, D3d9Shader* shader);
    // first and count are in registers of four floats, so a 4 by 4 matrix has a count of 4 and
    // reads 16 floats.
    D3d9Result (*setVertexShaderConstantF)(D3d9Device* device, uint32_t first, const float* values,
                                           uint32_t count);
    D3d9Result (*createPixelShader)(D3d9Device* device, const uint32_t* tokens, D3d9Shader** out);
    D3d9Result (*setPixelShader)(D3d9Device* device, D3d9Shader* shader);
    D3d9Result (*setPixelShaderConstantF)(D3d9Device* device, uint32_t first, const float* values,
                                          uint32_t count);
    D3d9Result (*setStreamSource)(D3d9Device* device, uint32_t stream, D3d9Buffer* buffer, uint32_t offset,
                                  uint32_t stride);
    D3d9Result (*setIndices)(D3d9Device* device, D3d9Buffer* buffer);

    // Buffers (IDirect3DVertexBuffer9, IDirect3DIndexBuffer9). A size of 0
    // locks from the offset to the end.
    uint32_t (*releaseBuffer)(D3d9Buffer* buffer);
    D3d9Result (*lockBuffer)(D3d9Buffer* buffer, uint32_t offset, uint32_t size, void** data, uint32_t flags);
    // Must follow each successful lock before the buffer is drawn from; the data pointer is dead
    // afterwards.
    D3d9Result (*unlockBuffer)(D3d9Buffer* buffer);

    // Textures (IDirect3DTexture9, IDirect3DCubeTexture9): a 2D texture has
    // the one face 0.
    uint32_t (*releaseTexture)(D3d9Texture* texture);
    uint32_t (*getLevelCount)(D3d9Texture* texture);
    D3d9Result (*getLevelDesc)(D3d9Texture* texture, uint32_t level, D3d9SurfaceDesc* desc);
    // Level 0 is the largest. Cube faces are numbered 0 to 5.
    D3d9Result (*getSurfaceLevel)(D3d9Texture* texture, uint32_t face, uint32_t level, D3d9Surface** out);
    D3d9Result (*lockRect)(D3d9Texture* texture, uint32_t face, uint32_t level, D3d9LockedRect* locked,
                           const D3d9Rect* rect, uint32_t flags);
    D3d9Result (*unlockRect)(D3d9Texture* texture, uint32_t face, uint32_t level);
    // A null rectangle marks the whole texture.
    D3d9Result (*addDirtyRect)(D3d9Texture* texture, const D3d9Rect* rect);
    // Answers the previous value, not a result code, so D3d9Failed does not apply. It has an
    // effect on managed textures.
    uint32_t (*setLod)(D3d9Texture* texture, uint32_t lod);

    // Surfaces (IDirect3DSurface9).
    uint32_t (*releaseSurface)(D3d9Surface* surface);
    D3d9Result (*getDesc)(D3d9Surface* surface, D3d9SurfaceDesc* desc);
    D3d9Result (*lockSurface)(D3d9Surface* surface, D3d9LockedRect* locked, const D3d9Rect* rect, uint32_t flags);
    D3d9Result (*unlockSurface)(D3d9Surface* surface);

    uint32_t (*releaseVertexDecl)(D3d9VertexDecl* declaration);
    uint32_t (*releaseShader)(D3d9Shader* shader);
};

// ---------------------------------------------------------------------------
// Loading and settings

// The implementation that loading gives: "recording" (in memory, for
// tests), "gl" (OpenGL) or "unavailable". False for an unknown name.
bool D3d9SetImplementation(const char* name);
const char* D3d9GetImplementation();

// Loads the implementation the setting names; null when it is unavailable,
// as when the library is missing.
const D3d9Api* D3d9Load();
// Takes the table that D3d9Load gave. Objects made through it are released through it, so that has
// to happen first.
void D3d9Unload(const D3d9Api* api);
// Puts a table in place of whatever the setting names (tests); null goes
// back to the setting.
void D3d9SetApiOverride(const D3d9Api* api);

// Where the implementations report what they refuse (a shader token
// stream that does not validate, a program the driver would not build):
// one line of text each; null sends them to the standard error stream.
void D3d9SetMessageProc(void (*proc)(const char* text));

// The display memory the system reports, as text ("512 MB"), in place of
// the display diagnostics; a setting.
const char* D3d9GetDisplayMemoryText();
void D3d9SetDisplayMemoryText(const char* text);
