// What the files of the OpenGL device share: its entry points, its objects
// and the format table.
//
// Every target keeps Direct3D's top-left origin: row 0 of a GL texture or
// renderbuffer holds the top row of the picture, so rectangles, viewports and
// read-backs carry Direct3D's numbers unchanged, and the one vertical flip
// happens when the back buffer is drawn into the window at present.
#pragma once

#include <GL/glcorearb.h>

#include <array>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9ps.h"
#include "platform/d3d9/d3d9shader.h"

struct PlatGlContext;

#define TQ_GL_FUNCTIONS(X)                                                   \
    X(PFNGLGETSTRINGPROC, GetString)                                         \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                     \
    X(PFNGLGETERRORPROC, GetError)                                           \
    X(PFNGLVIEWPORTPROC, Viewport)                                           \
    X(PFNGLDEPTHRANGEPROC, DepthRange)                                       \
    X(PFNGLSCISSORPROC, Scissor)                                             \
    X(PFNGLENABLEPROC, Enable)                                               \
    X(PFNGLDISABLEPROC, Disable)                                             \
    X(PFNGLCOLORMASKPROC, ColorMask)                                         \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                         \
    X(PFNGLSTENCILMASKPROC, StencilMask)                                     \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                       \
    X(PFNGLCLEARDEPTHPROC, ClearDepth)                                       \
    X(PFNGLCLEARSTENCILPROC, ClearStencil)                                   \
    X(PFNGLCLEARPROC, Clear)                                                 \
    X(PFNGLGENTEXTURESPROC, GenTextures)                                     \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                               \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                                     \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                       \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                 \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                 \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                             \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                       \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                             \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                   \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)             \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)               \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                           \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                     \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                           \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                     \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                             \
    X(PFNGLREADBUFFERPROC, ReadBuffer)                                       \
    X(PFNGLDRAWBUFFERPROC, DrawBuffer)                                       \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                       \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                     \
    X(PFNGLCREATESHADERPROC, CreateShader)                                   \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                   \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                 \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                     \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                           \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                   \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                 \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                   \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                     \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                   \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                         \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                 \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                       \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                       \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                         \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                             \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                       \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                             \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                       \
    X(PFNGLTEXPARAMETERIVPROC, TexParameteriv)                               \
    X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, CompressedTexImage2D)                   \
    X(PFNGLGENSAMPLERSPROC, GenSamplers)                                     \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                               \
    X(PFNGLBINDSAMPLERPROC, BindSampler)                                     \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                         \
    X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf)                         \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                       \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                 \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                       \
    X(PFNGLBUFFERDATAPROC, BufferData)                                       \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                     \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)             \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)           \
    X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)                               \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                       \
    X(PFNGLUNIFORM4FVPROC, Uniform4fv)                                       \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                                         \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                         \
    X(PFNGLBLENDFUNCPROC, BlendFunc)                                         \
    X(PFNGLBLENDEQUATIONPROC, BlendEquation)                                 \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                         \
    X(PFNGLCULLFACEPROC, CullFace)                                           \
    X(PFNGLFRONTFACEPROC, FrontFace)                                         \
    X(PFNGLSTENCILFUNCPROC, StencilFunc)                                     \
    X(PFNGLSTENCILOPPROC, StencilOp)                                         \
    X(PFNGLPOLYGONMODEPROC, PolygonMode)                                     \
    X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                                 \
    X(PFNGLMAPBUFFERRANGEPROC, MapBufferRange)                               \
    X(PFNGLUNMAPBUFFERPROC, UnmapBuffer)                                     \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex)               \
    X(PFNGLGETUNIFORMBLOCKINDEXPROC, GetUniformBlockIndex)                   \
    X(PFNGLUNIFORMBLOCKBINDINGPROC, UniformBlockBinding)                     \
    X(PFNGLBINDBUFFERBASEPROC, BindBufferBase)                               \
    X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC, GetFramebufferAttachmentParameteriv)

// The entry points, loaded once a context is current.
struct GlFns {
#define TQ_GL_MEMBER(type, name) type name;
    TQ_GL_FUNCTIONS(TQ_GL_MEMBER)
#undef TQ_GL_MEMBER
};
// False when an entry point is missing.
bool GlLoadFunctions(GlFns* fns);
// Clip control (OpenGL 4.5), where the driver has it; null otherwise.
PFNGLCLIPCONTROLPROC GlLoadClipControl(const GlFns& fn);

// How a Direct3D format lives in GL.
struct GlFormat {
    uint32_t d3d;
    GLenum internal;  // 0: not a GL colour or depth format here
    GLenum format;    // the read-back layout that gives Direct3D's bytes
    GLenum type;
    uint32_t bytes;   // per pixel
    bool depth;
    bool stencil;
};
// Null for a format the device does not make surfaces of.
const GlFormat* GlFormatOf(uint32_t d3dFormat);

enum GlKind : uint32_t {
    GL_KIND_OBJECT,
    GL_KIND_DEVICE,
    GL_KIND_SURFACE,
    GL_KIND_TEXTURE,
    GL_KIND_BUFFER,
    GL_KIND_DECL,
    GL_KIND_SHADER,
};

struct GlObject {
    GlKind kind;
    uint32_t refs = 1;
    explicit GlObject(GlKind k) : kind(k) {}
    virtual ~GlObject() = default;
};

struct GlDevice;
struct GlTexture;

// A surface: a colour target (texture), a depth-stencil buffer
// (renderbuffer) or memory of the program's (system memory and scratch).
struct GlSurface : GlObject {
    GlDevice* device;
    const GlFormat* format;
    uint32_t pool, usage, width, height;
    GLuint texture = 0;
    GLuint renderbuffer = 0;
    std::vector<uint8_t> memory;
    uint32_t pitch = 0;
    bool locked = false;
    bool dead = false;  // a reset or the device's end took its contents
    // A level of a texture: the texture's GL name is borrowed, and the
    // texture is held while the surface is.
    GlTexture* container = nullptr;
    uint32_t face = 0, level = 0;
    uint32_t lockFlags = 0;
    GlSurface(GlDevice* d, const GlFormat* f, uint32_t p, uint32_t u, uint32_t w, uint32_t h)
        : GlObject(GL_KIND_SURFACE), device(d), format(f), pool(p), usage(u), width(w), height(h) {}
};

// A texture: a GL texture of every level (none in system memory), and a
// surface of every level and face holding the program's copy of its bytes
// (render targets keep none).
struct GlTexture : GlObject {
    GlDevice* device;
    bool cube;
    uint32_t format, pool, usage, width, height, levels;
    GLuint name = 0;
    uint32_t lod = 0;
    bool dead = false;
    std::vector<GlSurface*> surfaces;  // face * levels + level
    GlTexture(GlDevice* d, bool c, uint32_t f, uint32_t p, uint32_t u, uint32_t w, uint32_t h, uint32_t l)
        : GlObject(GL_KIND_TEXTURE), device(d), cube(c), format(f), pool(p), usage(u), width(w), height(h), levels(l) {}
};

constexpr uint32_t GL_STAGES = 8;

// A vertex or index buffer: the program's copy of its bytes, which locks
// hand out, and a GL buffer that unlocks update.
struct GlBuffer : GlObject {
    GlDevice* device;
    bool index;
    uint32_t length, usage, format, pool;
    std::vector<uint8_t> bytes;
    GLuint name = 0;
    bool dead = false;  // a reset or the device's end took it
    bool locked = false;
    uint32_t lockOffset = 0, lockSize = 0;
    bool lockDiscard = false;  // the lock's bytes replace the whole buffer
    bool lockNoOverwrite = false;  // the lock leaves bytes draws may still read alone
    GlBuffer(GlDevice* d, bool i, uint32_t l, uint32_t u, uint32_t f, uint32_t p)
        : GlObject(GL_KIND_BUFFER), device(d), index(i), length(l), usage(u), format(f), pool(p) {}
};

// A vertex declaration: its elements, the end marker left out.
struct GlDecl : GlObject {
    GlDevice* device;
    std::vector<D3d9VertexElement> elements;
    explicit GlDecl(GlDevice* d) : GlObject(GL_KIND_DECL), device(d) {}
};

// A vertex shader: the decoded program and its compiled GL vertex program;
// programs linked with it are named by its number.
struct GlShader : GlObject {
    GlDevice* device;
    D3d9ShaderProgram program;
    // A pixel shader: its decoded program; its fragment programs are made
    // per sampler kinds, alpha test and fog when drawing.
    bool pixel = false;
    D3d9PsProgram pixelProgram;
    // The vertex program with the user clip distances, and without them for
    // draws with no plane enabled (writing them costs some drivers dearly).
    GLuint vertexShader = 0, planelessVertexShader = 0;
    uint32_t number = 0;
    explicit GlShader(GlDevice* d) : GlObject(GL_KIND_SHADER), device(d) {}
};

// The states the device stores, as Direct3D holds them.
struct GlStates {
    std::array<uint32_t, 256> render = {};
    D3d9Material material = {};
    std::array<std::array<float, 16>, 512> transforms = {};
    std::array<std::array<float, 4>, 6> clipPlanes = {};
    std::array<std::array<uint32_t, 33>, 8> stage = {};
    std::array<std::array<uint32_t, 14>, 16> sampler = {};
    std::array<float, 256 * 4> vertexConstants = {};
    std::array<float, 32 * 4> pixelConstants = {};
    uint32_t fvf = 0;
    std::array<GlTexture*, GL_STAGES> textures = {};
    // Stream 0, the indices, the vertex layout and the vertex shader; none
    // holds a reference (their end unbinds them).
    GlBuffer* stream = nullptr;
    uint32_t streamOffset = 0, streamStride = 0;
    GlBuffer* indices = nullptr;
    GlDecl* declaration = nullptr;
    GlShader* vertexShader = nullptr;
    GlShader* pixelShader = nullptr;
    // Vertex constant registers changed since the block was last sent.
    uint32_t constantsDirtyFirst = 0, constantsDirtyEnd = 256;
};

// Direct3D's defaults of every state the device translates.
void GlStatesDefault(GlStates* states, bool depthBuffer);

// The uniforms every program may have, by the slot their last values are
// kept in.
enum GlUniformSlot : uint32_t {
    GL_UNIFORM_TFACTOR,
    GL_UNIFORM_FOG_COLOR,
    GL_UNIFORM_ALPHA_REF,
    GL_UNIFORM_BUMP,
    GL_UNIFORM_TARGET_SIZE,
    GL_UNIFORM_VIEW_ADJUST,
    GL_UNIFORM_CLIP_PLANES,
    GL_UNIFORM_PIXEL_CONSTANTS,
    GL_UNIFORM_BUMP_LUMINANCE,
    GL_UNIFORM_SLOTS
};

// Set in a program key's first word when its vertex program writes no
// clip distances.
constexpr uint32_t GL_KEY_PLANELESS = 0x40000000u;

// A linked program: its key (the vertex shader's number, 0 for the screen
// program, then the fragment state words) and its uniforms' locations.
struct GlProgram {
    std::vector<uint32_t> key;
    uint64_t hash = 0;  // of the key
    GLuint name = 0;
    GLint tfactor = -1, fogColor = -1, alphaRef = -1, bump = -1, targetSize = -1;
    GLint viewAdjust = -1, clipPlanes = -1;
    GLint pixelConstants = -1, bumpLuminance = -1;
    // The values last sent to each uniform (empty: none yet). Uniforms are
    // the program's own state, so nothing else can change them behind us.
    mutable std::array<std::vector<float>, GL_UNIFORM_SLOTS> sent;
};

// Sends `count` floats (1, 2, or whole vec4s) to the program's uniform at
// `at` unless they equal, bit for bit, what was last sent there.
void GlSendUniform(const GlFns& fn, const GlProgram& program, GlUniformSlot slot, GLint at, const float* values,
                   uint32_t count);

// GL state as the last draw left it, so the next one sends only what
// differs. Anything else that touches these states forgets it
// (`GlForgetBound`) and the next draw sends them all again.
struct GlBound {
    bool known = false;
    GLuint drawFramebuffer = 0;  // 0: the window
    std::array<uint32_t, 20> render = {};  // the render-state words GL state is made of
    GLuint program = 0;
    GLuint vertexArray = 0;
    GLuint elements = 0;  // the element buffer of the shaders' vertex array
    bool constants = false;  // the constant block is bound to its binding point
    std::array<GLuint, GL_STAGES> texture = {};
    std::array<bool, GL_STAGES> cube = {};
    std::array<GLuint, GL_STAGES> sampler = {};
    std::array<GLint, 4> viewport = {};
    std::array<float, 2> depthRange = {};
    std::array<GLint, 4> scissor = {};  // with the scissor test on
    // What the last draw's states, textures and uniforms were made of:
    // while these stay, the next draw through `stateProgram` sends none.
    uint64_t fragmentStates = 0, drawStates = 0;
    GLuint stateProgram = 0;
    bool drawingToWindow = false;
};

struct GlDevice : GlObject {
    PlatGlContext* gl = nullptr;
    GlFns fn = {};
    bool loaded = false;  // every entry point was found
    uint32_t adapter = 0;
    uint32_t behavior = 0;
    D3d9PresentParameters parameters = {};
    bool lost = false;
    bool inScene = false;
    bool fullScreen = false;
    // The swap chain, and what is bound; each holds a reference.
    GlSurface* backBuffer = nullptr;
    GlSurface* autoDepth = nullptr;
    GlSurface* renderTarget = nullptr;
    GlSurface* depthStencil = nullptr;
    GLuint drawFramebuffer = 0;
    GLuint readFramebuffer = 0;
    GLuint blitFramebuffer = 0;
    bool targetsChanged = true;
    D3d9Viewport viewport = {};
    D3d9GammaRamp gamma = {};
    bool gammaChanged = true;
    bool gammaIdentity = false;  // the ramp shows every value as it is
    GLuint gammaTexture = 0;
    GLuint presentProgram = 0;
    GLuint presentVertexArray = 0;
    GlStates states;
    std::set<GlSurface*> surfaces;  // every surface made on the device
    std::set<GlTexture*> textures;
    // Drawing: the sampler objects of the stages, the stream buffer, and the
    // programs by their vertex program and fragment state words.
    GLuint samplers[GL_STAGES] = {};
    GLuint streamBuffer = 0;
    GLuint vertexArray = 0;
    GLuint shaderVertexArray = 0;  // the vertex shaders' inputs
    GLuint screenVertexShader = 0;
    std::vector<GlProgram> programs;
    std::vector<uint32_t> programKey;  // the key of the draw being made
    // Indices into `programs` by key hash, and the program of the last draw.
    std::unordered_multimap<uint64_t, uint32_t> programIndex;
    uint32_t lastProgram = ~0u;
    // Counts changes of the states a program's fragment half is made from;
    // the last program serves again while neither it nor the vertex
    // program moved, without building the key.
    uint64_t fragmentStates = 0;
    // Counts changes of the rest a draw's GL state is made of: sampler
    // states, pixel constants, clip planes, the viewport and the targets.
    uint64_t drawStates = 0;
    uint64_t lastProgramStates = ~0ull;
    uint32_t lastProgramShader = 0;
    GlBound bound;
    // The elements of the last flexible vertex format drawn with a vertex
    // shader, and the sampler parameters last sent per stage.
    uint32_t fvfElementsOf = ~0u;
    std::vector<D3d9VertexElement> fvfElements;
    std::array<std::array<GLint, 8>, GL_STAGES> samplerSent = {};
    std::array<bool, GL_STAGES> samplerKnown = {};
    // The vertex shaders' inputs as last pointed at the stream (they stay
    // in their vertex array until one of these changes), and the clip
    // distances left enabled.
    bool inputsBound = false;
    uint32_t inputsShader = 0, inputsStream = 0, inputsOffset = 0, inputsStride = 0, inputsFvf = 0;
    const GlDecl* inputsDeclaration = nullptr;
    uint32_t clipDistances = 0;
    bool anisotropy = false;
    // Vertex shaders: their constant block, the buffers, declarations and
    // shaders made on the device, and whether clip space runs from 0 to w.
    GLuint constantBuffer = 0;
    bool clipControl = false;
    uint32_t shaderNumbers = 0;
    std::set<GlBuffer*> buffers;
    std::set<GlDecl*> declarations;
    std::set<GlShader*> shaders;
    // Drawing straight into the window: the window's depth-stencil buffer
    // matches the automatic one's format, the back buffer's pixels (and the
    // automatic depth buffer's) are in the window rather than in their own
    // GL objects, and the window is the bound draw target.
    PFNGLCLIPCONTROLPROC clipControlFn = nullptr;
    bool windowDepthStencil = false;
    uint32_t windowAlphaBits = 0;
    bool backInWindow = false;
    bool drawingToWindow = false;
    GlDevice() : GlObject(GL_KIND_DEVICE) {}
};

// Something other than a draw changed GL state the draws keep track of.
inline void GlForgetBound(GlDevice* device) {
    device->bound.known = false;
}

// Objects handed out and not yet destroyed; handles are checked against them.
void GlRegister(GlObject* object);
void GlUnregister(GlObject* object);
bool GlIsLive(const void* object, GlKind kind);
GlDevice* GlDeviceOf(D3d9Device* device);

// The device's context is current: false once its window is gone.
bool GlMakeCurrent(GlDevice* device);

// Surfaces (d3d9glsurf.cpp).
GlSurface* GlSurfaceMake(GlDevice* device, uint32_t format, uint32_t pool, uint32_t usage, uint32_t width,
                         uint32_t height);
// Frees what the surface holds of GL; its object stays while referenced.
void GlSurfaceKill(GlSurface* surface);
uint32_t GlSurfaceRelease(GlSurface* surface);
// Holds `surface` (or none) in `slot`, letting the previous one go.
void GlHold(GlSurface** slot, GlSurface* surface);
GlSurface* GlSurfaceOf(D3d9Surface* surface);
// Binds the device's render target and depth buffer for drawing.
void GlApplyTargets(GlDevice* device);
// The surface entries of the operation table.
D3d9Result GlCreateRenderTarget(D3d9Device* device, uint32_t width, uint32_t height, uint32_t format,
                                uint32_t multiSample, uint32_t quality, uint32_t lockable, D3d9Surface** out);
D3d9Result GlCreateDepthStencilSurface(D3d9Device* device, uint32_t width, uint32_t height, uint32_t format,
                                       uint32_t multiSample, uint32_t quality, uint32_t discard, D3d9Surface** out);
D3d9Result GlCreateOffscreenPlainSurface(D3d9Device* device, uint32_t width, uint32_t height, uint32_t format,
                                         uint32_t pool, D3d9Surface** out);
D3d9Result GlGetRenderTargetData(D3d9Device* device, D3d9Surface* renderTarget, D3d9Surface* dest);
D3d9Result GlStretchRect(D3d9Device* device, D3d9Surface* source, const D3d9Rect* sourceRect, D3d9Surface* dest,
                         const D3d9Rect* destRect, uint32_t filter);
D3d9Result GlSetRenderTarget(D3d9Device* device, uint32_t index, D3d9Surface* surface);
D3d9Result GlSetDepthStencilSurface(D3d9Device* device, D3d9Surface* surface);
D3d9Result GlGetDepthStencilSurface(D3d9Device* device, D3d9Surface** out);
D3d9Result GlClear(D3d9Device* device, uint32_t flags, uint32_t color, float z, uint32_t stencil);
uint32_t GlReleaseSurface(D3d9Surface* surface);
D3d9Result GlGetDesc(D3d9Surface* surface, D3d9SurfaceDesc* desc);
D3d9Result GlLockSurface(D3d9Surface* surface, D3d9LockedRect* locked, const D3d9Rect* rect, uint32_t flags);
D3d9Result GlUnlockSurface(D3d9Surface* surface);

// Textures (d3d9gltex.cpp).
GlTexture* GlTextureOf(D3d9Texture* texture);
void GlTextureKill(GlTexture* texture);
// Sends the bytes of the levels changed since to GL.
void GlTextureUpload(GlTexture* texture, uint32_t face, uint32_t level);
// The swizzle that makes a texture sample as Direct3D samples its format.
D3d9Result GlCreateTexture(D3d9Device* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                           uint32_t format, uint32_t pool, D3d9Texture** out);
D3d9Result GlCreateCubeTexture(D3d9Device* device, uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                               uint32_t pool, D3d9Texture** out);
D3d9Result GlUpdateTexture(D3d9Device* device, D3d9Texture* source, D3d9Texture* dest);
D3d9Result GlSetTexture(D3d9Device* device, uint32_t stage, D3d9Texture* texture);
uint32_t GlReleaseTexture(D3d9Texture* texture);
uint32_t GlGetLevelCount(D3d9Texture* texture);
D3d9Result GlGetLevelDesc(D3d9Texture* texture, uint32_t level, D3d9SurfaceDesc* desc);
D3d9Result GlGetSurfaceLevel(D3d9Texture* texture, uint32_t face, uint32_t level, D3d9Surface** out);
D3d9Result GlLockRect(D3d9Texture* texture, uint32_t face, uint32_t level, D3d9LockedRect* locked,
                      const D3d9Rect* rect, uint32_t flags);
D3d9Result GlUnlockRect(D3d9Texture* texture, uint32_t face, uint32_t level);
D3d9Result GlAddDirtyRect(D3d9Texture* texture, const D3d9Rect* rect);
uint32_t GlSetLod(D3d9Texture* texture, uint32_t lod);

// Drawing (d3d9gldraw.cpp) and its programs (d3d9glprog.cpp).
bool GlDrawInit(GlDevice* device);
void GlDrawRelease(GlDevice* device);
D3d9Result GlDrawPrimitiveUp(D3d9Device* device, uint32_t type, uint32_t count, const void* vertices,
                             uint32_t stride);
// The fragment program's state words of the device's stage states.
std::vector<uint32_t> GlFragmentKey(const GlDevice* device);
void GlFragmentKeyAppend(const GlDevice* device, std::vector<uint32_t>* key);
// The GLSL of a fragment program of the state words.
std::string GlFragmentSource(const std::vector<uint32_t>& key);
extern const char* const g_glScreenVertexSource;
GLuint GlCompileShader(const GlFns& fn, GLenum kind, const char* source);

// The program of the current states: the vertex shader's (null: the screen
// program of pre-transformed vertices) with the fragment program of the
// stage chain; null when GL would not build it. A vertex shader's program
// writes the user clip distances only when `clipPlanes` says a plane is on.
const GlProgram* GlProgramFor(GlDevice* device, GlShader* shader, bool clipPlanes = false);
// GL state of the device's render states, textures and samplers, and the
// fragment program's uniforms.
void GlApplyRenderStates(GlDevice* device);
void GlApplyTextures(GlDevice* device);
void GlSetFragmentUniforms(GlDevice* device, const GlProgram& program);
// The GL primitive of a Direct3D one and the vertices its count takes;
// GL_INVALID_ENUM for a type Direct3D lacks (GL_POINTS is GL_NONE's 0).
GLenum GlPrimitive(uint32_t type, uint32_t count, GLsizei* vertices);
// Forgets the programs linked with a vertex shader.
void GlProgramsForget(GlDevice* device, uint32_t shaderNumber);

// Buffers, declarations, vertex shaders and the draws that use them
// (d3d9glvertex.cpp).
void GlVertexRelease(GlDevice* device);
void GlVertexReset(GlDevice* device);
D3d9Result GlCreateVertexBuffer(D3d9Device* device, uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                D3d9Buffer** out);
D3d9Result GlCreateIndexBuffer(D3d9Device* device, uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                               D3d9Buffer** out);
uint32_t GlReleaseBuffer(D3d9Buffer* buffer);
D3d9Result GlLockBuffer(D3d9Buffer* buffer, uint32_t offset, uint32_t size, void** data, uint32_t flags);
D3d9Result GlUnlockBuffer(D3d9Buffer* buffer);
D3d9Result GlSetStreamSource(D3d9Device* device, uint32_t stream, D3d9Buffer* buffer, uint32_t offset,
                             uint32_t stride);
D3d9Result GlSetIndices(D3d9Device* device, D3d9Buffer* buffer);
D3d9Result GlCreateVertexDeclaration(D3d9Device* device, const D3d9VertexElement* elements, D3d9VertexDecl** out);
D3d9Result GlSetVertexDeclaration(D3d9Device* device, D3d9VertexDecl* declaration);
uint32_t GlReleaseVertexDecl(D3d9VertexDecl* declaration);
D3d9Result GlCreateVertexShader(D3d9Device* device, const uint32_t* tokens, D3d9Shader** out);
D3d9Result GlSetVertexShader(D3d9Device* device, D3d9Shader* shader);
uint32_t GlReleaseShader(D3d9Shader* shader);
D3d9Result GlSetVertexShaderConstantF(D3d9Device* device, uint32_t first, const float* values, uint32_t count);
D3d9Result GlDrawPrimitive(D3d9Device* device, uint32_t type, uint32_t startVertex, uint32_t count);
D3d9Result GlDrawIndexedPrimitive(D3d9Device* device, uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                  uint32_t vertexCount, uint32_t startIndex, uint32_t count);
// Pixel shaders (d3d9glpixel.cpp): the fragment state words of the set
// pixel shader (its number with the top bit first), the program of such
// words, and the uniforms of pixel shader programs.
D3d9Result GlCreatePixelShader(D3d9Device* device, const uint32_t* tokens, D3d9Shader** out);
D3d9Result GlSetPixelShader(D3d9Device* device, D3d9Shader* shader);
void GlPixelKeyAppend(const GlDevice* device, std::vector<uint32_t>* key);
bool GlIsPixelKey(const std::vector<uint32_t>& key);
std::string GlPixelFragmentSource(const GlDevice* device, const std::vector<uint32_t>& key);
void GlSetPixelUniforms(GlDevice* device, const GlProgram& program);
// Enables the clip distances of the mask's bits and disables the others.
void GlSetClipDistances(GlDevice* device, uint32_t mask);
// The vertex program of a decoded vertex shader (d3d9glvs.cpp); without
// `clipDistances` it writes no user clip distances.
std::string GlVertexSource(const D3d9ShaderProgram& program, bool clipControl, bool clipDistances = true);

// The final blit into the window (d3d9glpresent.cpp).
bool GlPresentInit(GlDevice* device);
void GlPresentRelease(GlDevice* device);
void GlPresentDraw(GlDevice* device);
// Sends a changed gamma ramp to its texture and notes whether it is the
// identity.
void GlGammaUpdate(GlDevice* device);

// Drawing into the window itself (d3d9glwindow.cpp). While the back buffer
// is the target with the automatic depth buffer (or none), the ramp changes
// nothing and the window is the back buffer's size, the window's own
// buffers are drawn into, flipped by the clip origin, so present needs no
// copy; whatever reads or draws the back buffer otherwise moves its pixels
// into its GL objects first.
void GlWindowInit(GlDevice* device);
bool GlWindowUsable(GlDevice* device);
// Moves the back buffer's (and the automatic depth buffer's) pixels into
// the window, or out of it into their GL objects; nothing when already there.
void GlBackToWindow(GlDevice* device);
void GlBackToObjects(GlDevice* device);
// Binds the window as the draw target, or leaves it for the draw
// framebuffer, setting the clip origin to match.
void GlBindWindow(GlDevice* device, bool window);
// The GL row of a rectangle of the draw target whose top row is `top`.
GLint GlTargetTop(const GlDevice* device, uint32_t top, uint32_t height);
