// Drawing on the OpenGL device: Direct3D's render, sampler and texture
// stage states become GL state, sampler objects and a fragment program of
// the stage chain (cached by its state words), and pre-transformed vertices
// are drawn through the screen-space vertex program.
//
// Targets keep the top-left origin, so a pixel's row in GL is its row in
// Direct3D: screen positions go to GL unflipped, and a triangle that winds
// clockwise on the screen winds counter-clockwise in GL's numbers.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/d3d9glint.h"
#include "platform/d3d9/d3d9impint.h"

namespace {

// Passed as a sampler parameter name, and only when device->anisotropy is set.
constexpr GLenum GL_MAX_ANISOTROPY = 0x84FE;

// Indexed by Direct3D's comparison numbers 1 to 8, so 4 gives GL_LEQUAL; 0 and numbers past the
// table always pass.
GLenum Compare(uint32_t func) {
    static const GLenum s_funcs[] = {GL_ALWAYS, GL_NEVER,   GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                     GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return func < 9 ? s_funcs[func] : GL_ALWAYS;
}

// Factors outside 1 to 11 become GL_ONE, so an unset state of 0 still gives GL a legal enum.
GLenum BlendFactor(uint32_t factor) {
    switch (factor) {
    case 1:
        return GL_ZERO;
    case 2:
        return GL_ONE;
    case 3:
        return GL_SRC_COLOR;
    case 4:
        return GL_ONE_MINUS_SRC_COLOR;
    case 5:
        return GL_SRC_ALPHA;
    case 6:
        return GL_ONE_MINUS_SRC_ALPHA;
    case 7:
        return GL_DST_ALPHA;
    case 8:
        return GL_ONE_MINUS_DST_ALPHA;
    case 9:
        return GL_DST_COLOR;
    case 10:
        return GL_ONE_MINUS_DST_COLOR;
    case 11:
        return GL_SRC_ALPHA_SATURATE;
    default:
        return GL_ONE;
    }
}

// Add is both operation 1 and the fallback for numbers outside 1 to 5.
GLenum BlendOp(uint32_t op) {
    switch (op) {
    case 2:
        return GL_FUNC_SUBTRACT;
    case 3:
        return GL_FUNC_REVERSE_SUBTRACT;
    case 4:
        return GL_MIN;
    case 5:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

// GL_INCR and GL_DECR clamp at the ends of the range, so they serve Direct3D's saturating
// operations 4 and 5; the wrapping 7 and 8 need the _WRAP forms. Numbers outside the table keep
// the stored value.
GLenum StencilOp(uint32_t op) {
    static const GLenum s_ops[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP,
                                   GL_DECR_WRAP};
    return op < 9 ? s_ops[op] : GL_KEEP;
}

// Modes 3 and 5 share the edge clamp; 1 and unlisted numbers repeat.
GLenum Address(uint32_t mode) {
    switch (mode) {
    case 2:
        return GL_MIRRORED_REPEAT;
    case 3:
    case 5:
        return GL_CLAMP_TO_EDGE;
    case 4:
        return GL_CLAMP_TO_BORDER;
    default:
        return GL_REPEAT;
    }
}

// GL joins minification and mipmap choice in one enum, so the two Direct3D states are combined
// here: min 2 with mip 1 gives GL_LINEAR_MIPMAP_NEAREST. A min of 3, anisotropic, counts as
// linear, and a mip of 0 reads the base level only.
GLenum MinFilter(uint32_t min, uint32_t mip) {
    bool linear = min >= 2;
    if (mip == 0)
        return linear ? GL_LINEAR : GL_NEAREST;
    if (mip == 1)
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}

// Direct3D passes float-valued states as the bits of a 32-bit word: 0x3F800000 comes out as 1.0.
// Copying the bytes keeps clear of aliasing rules; a cast would convert the number instead.
float FloatOf(uint32_t bits) {
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

// Reorders ARGB to the red, green, blue, alpha order of GLSL vectors and scales to 0 to 1:
// 0x80FF0000 becomes 1, 0, 0 and about 0.502.
void Colour(uint32_t argb, float out[4]) {
    out[0] = (float)(argb >> 16 & 0xFF) / 255.0f;
    out[1] = (float)(argb >> 8 & 0xFF) / 255.0f;
    out[2] = (float)(argb & 0xFF) / 255.0f;
    out[3] = (float)(argb >> 24) / 255.0f;
}

// Compares the states with those last sent and returns without a GL call when nothing changed. The
// remembered words count only while bound.known is set, so code that changes this GL state
// elsewhere must call GlForgetBound.
void ApplyRenderStatesOf(GlDevice* device) {
    const GlFns& fn = device->fn;
    const auto& rs = device->states.render;
    GlSurface* depth = device->depthStencil;
    bool hasDepth = depth && !depth->dead;
    bool hasStencil = hasDepth && depth->format->stencil;
    // Each value that the GL calls below depend on has to be in this list; a state left out could
    // change alone and the early return would skip it. The presence of depth and stencil is listed
    // because switching the depth surface changes the outcome with the same render states.
    const std::array<uint32_t, 20> words = {hasDepth,
                                            hasStencil,
                                            rs[D3DRS_ZENABLE],
                                            rs[D3DRS_ZFUNC],
                                            rs[D3DRS_ZWRITEENABLE],
                                            rs[D3DRS_STENCILENABLE],
                                            rs[D3DRS_STENCILFUNC],
                                            rs[D3DRS_STENCILREF],
                                            rs[D3DRS_STENCILMASK],
                                            rs[D3DRS_STENCILFAIL],
                                            rs[D3DRS_STENCILZFAIL],
                                            rs[D3DRS_STENCILPASS],
                                            rs[D3DRS_STENCILWRITEMASK],
                                            rs[D3DRS_ALPHABLENDENABLE],
                                            rs[D3DRS_SRCBLEND],
                                            rs[D3DRS_DESTBLEND],
                                            rs[D3DRS_BLENDOP],
                                            rs[D3DRS_COLORWRITEENABLE],
                                            rs[D3DRS_CULLMODE],
                                            rs[D3DRS_FILLMODE]};
    if (device->bound.known && device->bound.render == words)
        return;
    device->bound.render = words;
    // Without a live depth surface the test stays off whatever ZENABLE says. GL also writes no
    // depth while the test is disabled, so the depth mask needs no setting in the other branch.
    if (hasDepth && rs[D3DRS_ZENABLE]) {
        fn.Enable(GL_DEPTH_TEST);
        fn.DepthFunc(Compare(rs[D3DRS_ZFUNC]));
        fn.DepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    } else {
        fn.Disable(GL_DEPTH_TEST);
    }
    // A depth format without stencil bits turns the test off, which in GL also stops stencil
    // writes.
    if (hasStencil && rs[D3DRS_STENCILENABLE]) {
        fn.Enable(GL_STENCIL_TEST);
        fn.StencilFunc(Compare(rs[D3DRS_STENCILFUNC]), (GLint)rs[D3DRS_STENCILREF], rs[D3DRS_STENCILMASK]);
        fn.StencilOp(StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]), StencilOp(rs[D3DRS_STENCILPASS]));
        fn.StencilMask(rs[D3DRS_STENCILWRITEMASK]);
    } else {
        fn.Disable(GL_STENCIL_TEST);
    }
    if (rs[D3DRS_ALPHABLENDENABLE]) {
        fn.Enable(GL_BLEND);
        fn.BlendFunc(BlendFactor(rs[D3DRS_SRCBLEND]), BlendFactor(rs[D3DRS_DESTBLEND]));
        fn.BlendEquation(BlendOp(rs[D3DRS_BLENDOP]));
    } else {
        fn.Disable(GL_BLEND);
    }
    // Bits 1, 2, 4 and 8 are red, green, blue and alpha: a mask of 7 writes the colour and keeps
    // the target's alpha. GL applies this mask to clears as well as draws.
    uint32_t mask = rs[D3DRS_COLORWRITEENABLE];
    fn.ColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE, mask & 4 ? GL_TRUE : GL_FALSE,
                 mask & 8 ? GL_TRUE : GL_FALSE);
    // Clockwise on the screen is counter-clockwise in GL's numbers: culling
    // Direct3D's counter-clockwise triangles culls GL's back faces.
    uint32_t cull = rs[D3DRS_CULLMODE];
    // With the default mode 3 a triangle clockwise on the screen is a GL front face and stays;
    // mode 2 drops it instead. Other values, such as 1, draw both sides.
    if (cull == 2 || cull == 3) {
        fn.Enable(GL_CULL_FACE);
        fn.FrontFace(GL_CCW);
        fn.CullFace(cull == 3 ? GL_BACK : GL_FRONT);
    } else {
        fn.Disable(GL_CULL_FACE);
    }
    uint32_t fill = rs[D3DRS_FILLMODE];
    // 1 draws points and 2 lines; other values, including the default 3, fill.
    fn.PolygonMode(GL_FRONT_AND_BACK, fill == 1 ? GL_POINT : fill == 2 ? GL_LINE : GL_FILL);
}

// Brings each stage's sampler object and texture binding up to date, sending only differences.
// Texture unit 0 must be active on entry, because the local count of the active unit starts there;
// the end of the function restores it.
void ApplyTexturesOf(GlDevice* device) {
    const GlFns& fn = device->fn;
    GlBound& bound = device->bound;
    uint32_t active = 0;
    // Skips a stage whose texture, target kind and sampler are already bound. BindTexture works on
    // the active unit, so the unit is switched first, while BindSampler names its unit itself.
    auto bind = [&](uint32_t stage, GLenum target, GLuint name, GLuint sampler) {
        bool cube = target == GL_TEXTURE_CUBE_MAP;
        if (bound.known && bound.texture[stage] == name && bound.cube[stage] == cube &&
            bound.sampler[stage] == sampler)
            return;
        if (active != stage)
            fn.ActiveTexture(GL_TEXTURE0 + stage);
        active = stage;
        fn.BindTexture(target, name);
        fn.BindSampler(stage, sampler);
        bound.texture[stage] = name;
        bound.cube[stage] = cube;
        bound.sampler[stage] = sampler;
    };
    for (uint32_t stage = 0; stage < GL_STAGES; ++stage) {
        GlTexture* texture = device->states.textures[stage];
        // A missing or dead texture unbinds the stage. The sampler object keeps its parameters
        // meanwhile, so samplerSent stays valid for the next texture.
        if (!texture || texture->dead) {
            bind(stage, GL_TEXTURE_2D, 0, 0);
            continue;
        }
        const auto& ss = device->states.sampler[stage];
        GLuint sampler = device->samplers[stage];
        // A texture with a single level ignores the mipmap filter; a mipmapped filter in GL could
        // ask for levels it does not have and make it incomplete. With MINFILTER 2 and MIPFILTER 2
        // it gets plain GL_LINEAR.
        uint32_t mip = texture->levels > 1 ? ss[D3DSAMP_MIPFILTER] : 0;
        uint32_t min = ss[D3DSAMP_MINFILTER];
        // Only what changed since the stage's sampler was last set is sent.
        const GLint values[7] = {(GLint)MinFilter(min, mip),
                                 ss[D3DSAMP_MAGFILTER] >= 2 ? GL_LINEAR : GL_NEAREST,
                                 (GLint)Address(ss[D3DSAMP_ADDRESSU]),
                                 (GLint)Address(ss[D3DSAMP_ADDRESSV]),
                                 (GLint)Address(ss[D3DSAMP_ADDRESSW]),
                                 (GLint)ss[D3DSAMP_MIPMAPLODBIAS],
                                 min == 3 ? (GLint)std::max(ss[D3DSAMP_MAXANISOTROPY], 1u) : 1};
        // The names line up with the first five entries of values; changing the order of one list
        // means changing the other.
        static const GLenum s_names[5] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S,
                                          GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
        auto& sent = device->samplerSent[stage];
        bool known = device->samplerKnown[stage];
        for (uint32_t i = 0; i < 5; ++i) {
            if (!known || sent[i] != values[i])
                fn.SamplerParameteri(sampler, s_names[i], values[i]);
        }
        // The bias is compared as raw bits but sent as the float they encode, which is why it
        // stays out of the integer loop above.
        if (!known || sent[5] != values[5])
            fn.SamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, FloatOf(ss[D3DSAMP_MIPMAPLODBIAS]));
        // A driver without the extension raises a GL error for this name, and GlDrawPrimitiveUp
        // would report that error as a failed draw.
        if (device->anisotropy && (!known || sent[6] != values[6]))
            fn.SamplerParameterf(sampler, GL_MAX_ANISOTROPY, (float)values[6]);
        std::copy(values, values + 7, sent.begin());
        device->samplerKnown[stage] = true;
        bind(stage, texture->cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, texture->name, sampler);
    }
    // Keeps the rule that unit 0 is active between calls.
    if (active)
        fn.ActiveTexture(GL_TEXTURE0);
}

// Sends the values the fragment program reads from device state. The program must already be in
// use, since GL's uniform calls act on the current program, and the device must have a render
// target, whose size is read without a check.
void SetUniformsOf(GlDevice* device, const GlProgram& program) {
    const GlFns& fn = device->fn;
    const GlStates& states = device->states;
    float colour[4];
    Colour(states.render[D3DRS_TEXTUREFACTOR], colour);
    GlSendUniform(fn, program, GL_UNIFORM_TFACTOR, program.tfactor, colour, 4);
    Colour(states.render[D3DRS_FOGCOLOR], colour);
    GlSendUniform(fn, program, GL_UNIFORM_FOG_COLOR, program.fogColor, colour, 4);
    // Only the low eight bits count, and they go out as 0 to 255 rather than 0 to 1.
    const float alphaRef = (float)(states.render[D3DRS_ALPHAREF] & 0xFF);
    GlSendUniform(fn, program, GL_UNIFORM_ALPHA_REF, program.alphaRef, &alphaRef, 1);
    // The matrices are gathered only for a program that uses them. Each stage fills four floats
    // from consecutive states, so stage 2 starts at bump[8].
    if (program.bump >= 0) {
        float bump[GL_STAGES * 4];
        for (uint32_t stage = 0; stage < GL_STAGES; ++stage) {
            for (uint32_t i = 0; i < 4; ++i)
                bump[stage * 4 + i] = FloatOf(states.stage[stage][D3DTSS_BUMPENVMAT00 + i]);
        }
        GlSendUniform(fn, program, GL_UNIFORM_BUMP, program.bump, bump, GL_STAGES * 4);
    }
    GlSetPixelUniforms(device, program);
    const GlSurface* target = device->renderTarget;
    const float size[2] = {(float)target->width, (float)target->height};
    GlSendUniform(fn, program, GL_UNIFORM_TARGET_SIZE, program.targetSize, size, 2);
}

// Binds the vertex fields of a pre-transformed format to the program's
// inputs; a field the format lacks reads Direct3D's default.
bool BindVertices(GlDevice* device, uint32_t fvf, uint32_t stride) {
    const GlFns& fn = device->fn;
    // The vertex array and the stream buffer must be bound before this call, as the pointers set
    // below are offsets into that buffer.
    if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW)
        return false;
    // Four position floats take the first 16 bytes. From here the offset grows only for fields the
    // format has, so they must be visited in their order in memory: diffuse, specular, then
    // texture coordinates.
    uintptr_t offset = 16;
    fn.EnableVertexAttribArray(0);
    fn.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, (GLsizei)stride, nullptr);
    // GL_BGRA matches the byte order of a Direct3D colour in memory, and normalising maps 255 to
    // 1.0. An absent colour takes no bytes and feeds the fixed attribute value to each vertex.
    auto colour = [&](GLuint at, bool present, float fallback) {
        if (present) {
            fn.EnableVertexAttribArray(at);
            fn.VertexAttribPointer(at, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, (GLsizei)stride, (const void*)offset);
            offset += 4;
        } else {
            fn.DisableVertexAttribArray(at);
            fn.VertexAttrib4f(at, fallback, fallback, fallback, fallback);
        }
    };
    // A normal would lie between the position and the colours and shift the offsets after it, so
    // such a format is refused.
    if (fvf & D3DFVF_NORMAL)
        return false;
    colour(1, fvf & D3DFVF_DIFFUSE, 1.0f);
    colour(2, fvf & D3DFVF_SPECULAR, 0.0f);
    if (!(fvf & D3DFVF_SPECULAR))
        fn.VertexAttrib4f(2, 0.0f, 0.0f, 0.0f, 1.0f);  // no fog without a fog factor
    uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (uint32_t set = 0; set < GL_STAGES; ++set) {
        GLuint at = 3 + set;
        // Inputs beyond the format's sets must be disabled, or they would keep reading through the
        // pointers of an earlier draw.
        if (set >= sets) {
            fn.DisableVertexAttribArray(at);
            fn.VertexAttrib4f(at, 0.0f, 0.0f, 0.0f, 1.0f);
            continue;
        }
        // Two bits per set, from bit 16 up, code the number of floats, with 0 meaning two. If bits
        // 18 and 19 hold 1, set 1 has three floats and moves the offset by 12.
        static const GLint s_sizes[4] = {2, 3, 4, 1};
        GLint size = s_sizes[fvf >> (16 + 2 * set) & 3];
        fn.EnableVertexAttribArray(at);
        fn.VertexAttribPointer(at, size, GL_FLOAT, GL_FALSE, (GLsizei)stride, (const void*)offset);
        offset += 4 * (uintptr_t)size;
    }
    // The fields must fit in one vertex: position, diffuse and one two-float set take 16 + 4 + 8 =
    // 28 bytes, so a stride of 28 passes and 24 is refused.
    return offset <= stride;
}

}  // namespace

// GL keeps uniform values per program, so the last values sent are remembered per program and
// slot, and equal ones are not sent again. The program must be current. A negative location means
// the linked program lacks the uniform.
void GlSendUniform(const GlFns& fn, const GlProgram& program, GlUniformSlot slot, GLint at, const float* values,
                   uint32_t count) {
    if (at < 0)
        return;
    std::vector<float>& sent = program.sent[slot];
    // The size test makes the first send go through, as the record starts empty. The bytes are
    // compared, so 0.0 and -0.0 count as different.
    if (sent.size() == count && memcmp(sent.data(), values, (size_t)count * 4) == 0)
        return;
    sent.assign(values, values + count);
    // Counts other than 1 and 2 must be multiples of four, as they go out as an array of
    // four-component vectors.
    if (count == 1)
        fn.Uniform1f(at, values[0]);
    else if (count == 2)
        fn.Uniform2f(at, values[0], values[1]);
    else
        fn.Uniform4fv(at, (GLsizei)(count / 4), values);
}

// The program of a vertex program and the current stage states, linked
// once per pair.
const GlProgram* GlProgramFor(GlDevice* device, GlShader* shader, bool clipPlanes) {
    // Number 0 stands for the screen-space vertex program. A shader drawn without clip planes has
    // a separate variant, marked by a bit in its number so that the two get separate programs.
    const bool planeless = shader && !clipPlanes;
    const uint32_t number = shader ? shader->number | (planeless ? GL_KEY_PLANELESS : 0) : 0;
    // The quickest path: the same fragment states and vertex shader as last time need no key at
    // all. It depends on fragmentStates changing whenever a state that goes into the key changes.
    // A lastProgram of ~0u fails the size test.
    if (device->lastProgram < device->programs.size() && device->lastProgramStates == device->fragmentStates &&
        device->lastProgramShader == number)
        return &device->programs[device->lastProgram];
    // Stamped only where a program is found or made: a failed link must
    // not leave an older program serving these states.
    device->lastProgramStates = ~0ull;
    const uint64_t states = device->fragmentStates;
    // Built in the device's own words, so a draw allocates nothing.
    std::vector<uint32_t>& key = device->programKey;
    key.clear();
    key.push_back(number);
    if (device->states.pixelShader)
        GlPixelKeyAppend(device, &key);
    else
        GlFragmentKeyAppend(device, &key);
    // Multiplying after each word makes the order of words count. The hash only narrows the
    // search; a program is reused only when its whole key matches.
    uint64_t hash = 14695981039346656037ull;
    for (uint32_t word : key)
        hash = (hash ^ word) * 1099511628211ull;
    // Draws in a row mostly keep their program.
    if (device->lastProgram < device->programs.size()) {
        const GlProgram& last = device->programs[device->lastProgram];
        if (last.hash == hash && last.key == key) {
            device->lastProgramStates = states;
            device->lastProgramShader = number;
            return &last;
        }
    }
    // Different keys may share a hash, so each candidate's key is compared.
    auto [first, end] = device->programIndex.equal_range(hash);
    for (auto at = first; at != end; ++at) {
        if (device->programs[at->second].key == key) {
            device->lastProgram = at->second;
            device->lastProgramStates = states;
            device->lastProgramShader = number;
            return &device->programs[at->second];
        }
    }
    const GlFns& fn = device->fn;
    // The first word names the vertex side, so the fragment source is generated from the rest
    // alone.
    std::vector<uint32_t> fragmentKey(key.begin() + 1, key.end());
    std::string source = GlIsPixelKey(fragmentKey) ? GlPixelFragmentSource(device, fragmentKey)
                                                   : GlFragmentSource(fragmentKey);
    GLuint fragment = GlCompileShader(fn, GL_FRAGMENT_SHADER, source.c_str());
    if (!fragment)
        return nullptr;
    GLuint name = fn.CreateProgram();
    fn.AttachShader(name, !shader      ? device->screenVertexShader
                          : planeless ? shader->planelessVertexShader
                                      : shader->vertexShader);
    fn.AttachShader(name, fragment);
    fn.LinkProgram(name);
    // GL only marks an attached shader for deletion and frees it with the program, so deleting it
    // here leaves the program intact.
    fn.DeleteShader(fragment);
    GLint ok = 0;
    fn.GetProgramiv(name, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[512] = {};
        fn.GetProgramInfoLog(name, sizeof(log), nullptr, log);
        D3d9Message("OpenGL device: program not linked: %s", log);
        fn.DeleteProgram(name);
        return nullptr;
    }
    // Setting sampler uniforms needs the program current. Stage numbers never change, so once
    // after linking is enough.
    fn.UseProgram(name);
    for (uint32_t stage = 0; stage < GL_STAGES; ++stage) {
        GLint at = fn.GetUniformLocation(name, ("tq_s" + std::to_string(stage)).c_str());
        if (at >= 0)
            fn.Uniform1i(at, (GLint)stage);
    }
    // A program whose vertex side has no constant block reports an invalid index and is left
    // alone.
    GLuint block = fn.GetUniformBlockIndex(name, "tq_vsConstants");
    if (block != GL_INVALID_INDEX)
        fn.UniformBlockBinding(name, block, 0);
    GlProgram program;
    program.key = key;
    program.hash = hash;
    program.name = name;
    program.tfactor = fn.GetUniformLocation(name, "tq_tfactor");
    program.fogColor = fn.GetUniformLocation(name, "tq_fogColor");
    program.alphaRef = fn.GetUniformLocation(name, "tq_alphaRef");
    program.bump = fn.GetUniformLocation(name, "tq_bump");
    program.targetSize = fn.GetUniformLocation(name, "tq_targetSize");
    program.viewAdjust = fn.GetUniformLocation(name, "tq_viewAdjust");
    program.clipPlanes = fn.GetUniformLocation(name, "tq_clipPlanes");
    program.pixelConstants = fn.GetUniformLocation(name, "tq_psc");
    program.bumpLuminance = fn.GetUniformLocation(name, "tq_bumpL");
    // The index is taken before the push, so it names the new entry.
    device->lastProgram = (uint32_t)device->programs.size();
    device->programIndex.emplace(hash, device->lastProgram);
    device->programs.push_back(std::move(program));
    // The UseProgram above changed the GL binding, so the record has to follow it.
    device->bound.program = name;
    device->lastProgramStates = states;
    device->lastProgramShader = number;
    // The pointer leads into device->programs, where a later link or GlProgramsForget can move
    // entries; it should not be kept past the draw.
    return &device->programs.back();
}

// Drops each program built from the shader, on either side. For number 5 that means a first key
// word of 5, with or without the planeless bit, or a second word of 0x80000005, the mark of a
// pixel shader key.
void GlProgramsForget(GlDevice* device, uint32_t shaderNumber) {
    auto& programs = device->programs;
    bool forgot = false;
    // Walking from the end keeps the positions still to be visited unchanged by an erase.
    for (size_t i = programs.size(); i-- > 0;) {
        if ((programs[i].key[0] & ~GL_KEY_PLANELESS) == shaderNumber ||
            programs[i].key[1] == (0x80000000u | shaderNumber)) {
            device->fn.DeleteProgram(programs[i].name);
            programs.erase(programs.begin() + (ptrdiff_t)i);
            forgot = true;
        }
    }
    if (!forgot)
        return;
    // A deleted program's name may come back for another.
    GlForgetBound(device);
    device->lastProgram = ~0u;
    // Erasing shifted the later entries, so the stored positions are rebuilt from scratch.
    device->programIndex.clear();
    for (uint32_t i = 0; i < programs.size(); ++i)
        device->programIndex.emplace(programs[i].hash, i);
}

void GlApplyRenderStates(GlDevice* device) {
    ApplyRenderStatesOf(device);
}

void GlApplyTextures(GlDevice* device) {
    ApplyTexturesOf(device);
}

void GlSetFragmentUniforms(GlDevice* device, const GlProgram& program) {
    SetUniformsOf(device, program);
}

// Turns a primitive count into a vertex count: four triangles need 12 vertices as a list but 6 as
// a strip or fan. A count of 0 still yields 1 or 2 vertices for strips and fans, so callers must
// handle it themselves.
GLenum GlPrimitive(uint32_t type, uint32_t count, GLsizei* vertices) {
    switch (type) {
    case D3DPT_POINTLIST:
        *vertices = (GLsizei)count;
        return GL_POINTS;
    case D3DPT_LINELIST:
        *vertices = (GLsizei)count * 2;
        return GL_LINES;
    case D3DPT_LINESTRIP:
        *vertices = (GLsizei)count + 1;
        return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST:
        *vertices = (GLsizei)count * 3;
        return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP:
        *vertices = (GLsizei)count + 2;
        return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
        *vertices = (GLsizei)count + 2;
        return GL_TRIANGLE_FAN;
    // GL_INVALID_ENUM is the sign of an unknown type that callers test for.
    default:
        *vertices = 0;
        return GL_INVALID_ENUM;
    }
}

// Sets Direct3D's initial states, kept in its own numbering and translated only when drawing.
// States not named here stay zero.
void GlStatesDefault(GlStates* states, bool depthBuffer) {
    *states = GlStates{};
    auto& rs = states->render;
    rs[D3DRS_ZENABLE] = depthBuffer ? 1 : 0;
    rs[D3DRS_FILLMODE] = 3;
    rs[D3DRS_ZWRITEENABLE] = 1;
    rs[D3DRS_SRCBLEND] = 2;
    rs[D3DRS_DESTBLEND] = 1;
    rs[D3DRS_CULLMODE] = 3;
    rs[D3DRS_ZFUNC] = 4;
    rs[D3DRS_ALPHAFUNC] = 8;
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = 1;
    rs[D3DRS_STENCILFUNC] = 8;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = 1;
    for (uint32_t stage = 0; stage < states->stage.size(); ++stage) {
        auto& tss = states->stage[stage];
        // Argument 2 is the texture and 1 the current colour, so stage 0 multiplies the texture by
        // the diffuse colour and later stages are off.
        tss[1] = stage ? 1 : 4;  // colour op: modulate, then disable
        tss[2] = 2;
        tss[3] = 1;
        tss[4] = stage ? 1 : 2;  // alpha op: first argument, then disable
        tss[5] = 2;
        tss[6] = 1;
        // Each stage starts out reading the coordinate set of its own number.
        tss[11] = stage;
    }
    for (auto& ss : states->sampler) {
        // These become GL_REPEAT and GL_NEAREST; the mipmap filter stays 0, so only the base level
        // is read.
        ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = ss[D3DSAMP_ADDRESSW] = 1;
        ss[D3DSAMP_MAGFILTER] = ss[D3DSAMP_MINFILTER] = 1;
        ss[D3DSAMP_MAXANISOTROPY] = 1;
    }
}

// Creates the GL objects that drawing needs and reports failure if the screen program does not
// compile or GL recorded an error. The context must be current.
bool GlDrawInit(GlDevice* device) {
    const GlFns& fn = device->fn;
    // Clip space keeps Direct3D's depth from 0 to w where the driver can.
    if (PFNGLCLIPCONTROLPROC clipControl = GlLoadClipControl(fn)) {
        clipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
        // Only a call that leaves no error counts as support, since the vertex programs are built
        // to match this flag.
        device->clipControl = fn.GetError() == GL_NO_ERROR;
    }
    std::string screen = g_glScreenVertexSource;
    // GLSL wants its #version line first, so the define goes in just after the first line break.
    if (device->clipControl)
        screen.insert(screen.find('\n') + 1, "#define TQ_CLIP_CONTROL\n");
    device->screenVertexShader = GlCompileShader(fn, GL_VERTEX_SHADER, screen.c_str());
    if (!device->screenVertexShader)
        return false;
    fn.GenBuffers(1, &device->constantBuffer);
    fn.BindBuffer(GL_UNIFORM_BUFFER, device->constantBuffer);
    fn.BufferData(GL_UNIFORM_BUFFER, sizeof(device->states.vertexConstants[0]) * 256 * 4, nullptr, GL_DYNAMIC_DRAW);
    fn.BindBuffer(GL_UNIFORM_BUFFER, 0);
    fn.GenSamplers(GL_STAGES, device->samplers);
    // New sampler objects hold GL's defaults, so nothing remembered in samplerSent applies to
    // them.
    device->samplerKnown = {};
    GlForgetBound(device);
    fn.GenBuffers(1, &device->streamBuffer);
    fn.GenVertexArrays(1, &device->vertexArray);
    fn.GenVertexArrays(1, &device->shaderVertexArray);
    // Anisotropic filtering is an extension of OpenGL 3.3 that Mesa's
    // software rasteriser lacks: minification stays linear there.
    device->anisotropy = false;
    // GL holds an error until it is read, so this one check covers the calls above.
    return fn.GetError() == GL_NO_ERROR;
}

// Needs the context current, like GlDrawInit. The remembered program and bindings are dropped too,
// because GL may hand the freed names out again.
void GlDrawRelease(GlDevice* device) {
    const GlFns& fn = device->fn;
    for (const GlProgram& entry : device->programs)
        fn.DeleteProgram(entry.name);
    device->programs.clear();
    device->programIndex.clear();
    device->lastProgram = ~0u;
    GlForgetBound(device);
    if (device->screenVertexShader)
        fn.DeleteShader(device->screenVertexShader);
    device->screenVertexShader = 0;
    fn.DeleteSamplers(GL_STAGES, device->samplers);
    fn.DeleteBuffers(1, &device->constantBuffer);
    device->constantBuffer = 0;
    fn.DeleteBuffers(1, &device->streamBuffer);
    fn.DeleteVertexArrays(1, &device->vertexArray);
    fn.DeleteVertexArrays(1, &device->shaderVertexArray);
    device->streamBuffer = device->vertexArray = device->shaderVertexArray = 0;
}

// Draws pre-transformed vertices straight from the caller's memory, which must hold the vertex
// count times stride bytes. BufferData copies them, so the memory is free for reuse on return.
D3d9Result GlDrawPrimitiveUp(D3d9Device* device, uint32_t type, uint32_t count, const void* vertices,
                             uint32_t stride) {
    GlDevice* dev = GlDeviceOf(device);
    GLsizei vertexCount = 0;
    GLenum mode = GlPrimitive(type, count, &vertexCount);
    // The context is made current last, only for a call that is otherwise valid, and before the
    // first GL call.
    if (!dev || !vertices || !stride || mode == GL_INVALID_ENUM || !dev->inScene || !GlMakeCurrent(dev))
        return D3DERR_INVALIDCALL;
    if (dev->lost)
        return D3DERR_DEVICELOST;
    if (!count)
        return D3D_OK;
    GlSurface* target = dev->renderTarget;
    if (!target || target->dead)
        return D3DERR_INVALIDCALL;
    const GlFns& fn = dev->fn;
    // A null shader selects the screen-space vertex program. Linking may switch the current
    // program, so this comes before the bindings are set up.
    const GlProgram* program = GlProgramFor(dev, nullptr);
    if (!program)
        return D3DERR_DRIVERINTERNALERROR;
    GlApplyTargets(dev);
    GlSetClipDistances(dev, 0);
    // Its attributes' fixed values are the vertex shaders' too, and it binds
    // and sets GL state past what the draws keep track of.
    dev->inputsBound = false;
    // Forces the state functions below to send everything instead of trusting their records.
    GlForgetBound(dev);
    fn.BindVertexArray(dev->vertexArray);
    fn.BindBuffer(GL_ARRAY_BUFFER, dev->streamBuffer);
    fn.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)vertexCount * stride, vertices, GL_STREAM_DRAW);
    if (!BindVertices(dev, dev->states.fvf, stride))
        return D3DERR_INVALIDCALL;
    fn.UseProgram(program->name);
    SetUniformsOf(dev, *program);
    ApplyRenderStatesOf(dev);
    ApplyTexturesOf(dev);
    // Positions are the target's pixels and depths; the viewport only clips.
    fn.Viewport(0, 0, (GLsizei)target->width, (GLsizei)target->height);
    // The full range passes the vertices' depths through unscaled.
    fn.DepthRange(0.0, 1.0);
    const D3d9Viewport& v = dev->viewport;
    fn.Enable(GL_SCISSOR_TEST);
    // The scissor does the viewport's clipping, cutting pixels without moving or scaling
    // positions.
    fn.Scissor((GLint)v.x, GlTargetTop(dev, v.y, v.height), (GLsizei)v.width, (GLsizei)v.height);
    fn.DrawArrays(mode, 0, vertexCount);
    // GL's scissor also limits clears, so it must not stay on.
    fn.Disable(GL_SCISSOR_TEST);
    fn.BindVertexArray(0);
    GlForgetBound(dev);
    return fn.GetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
}
