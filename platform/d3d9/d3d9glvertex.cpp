// Vertices on the OpenGL device: vertex and index buffers (the program's
// copy of the bytes for locks, a GL buffer that each unlock updates),
// vertex declarations, vertex shaders (checked, translated into GLSL and
// compiled when made; a stream the device refuses is reported), the vertex
// constants in one uniform block shared by every program, and the draws
// from buffers through the current vertex shader.
//
// A vertex shader's input vN reads the element of the current layout (the
// declaration, or the elements of the vertex format) with the usage and
// usage index that vN is declared with; colours are Direct3D's
// 0xAARRGGBB words, read as BGRA bytes. An input the layout lacks reads
// (0, 0, 0, 1).
#include <algorithm>
#include <cstring>

#include "platform/d3d9/d3d9glint.h"
#include "platform/d3d9/d3d9impint.h"

namespace {

// Turns a caller's handle into the internal object, giving null for a null handle as well as for
// one that GlIsLive does not accept as this kind. Callers that allow null must therefore test the
// handle itself too, as GlSetStreamSource does.
GlBuffer* BufferOf(D3d9Buffer* buffer) {
    return GlIsLive(buffer, GL_KIND_BUFFER) ? reinterpret_cast<GlBuffer*>(buffer) : nullptr;
}

GlDecl* DeclOf(D3d9VertexDecl* declaration) {
    return GlIsLive(declaration, GL_KIND_DECL) ? reinterpret_cast<GlDecl*>(declaration) : nullptr;
}

// Accepts vertex and pixel shaders alike, since both share one kind. Code that needs one sort has
// to look at the object's pixel flag, as GlSetVertexShader does.
GlShader* ShaderOf(D3d9Shader* shader) {
    return GlIsLive(shader, GL_KIND_SHADER) ? reinterpret_cast<GlShader*>(shader) : nullptr;
}

// Frees the GL buffer; the object stays while referenced.
void KillBuffer(GlBuffer* buffer) {
    GlDevice* device = buffer->device;
    if (device) {
        // The shader vertex array may still point at this buffer, and Draw recognises buffers by
        // GL name. GL may hand a deleted name out again, so without forgetting both records a new
        // buffer with the same name would pass for the one already bound.
        device->inputsBound = false;
        GlForgetBound(device);
    }
    if (device && buffer->name && GlMakeCurrent(device))
        device->fn.DeleteBuffers(1, &buffer->name);
    // From here on Draw refuses the buffer and locking fails, while the object itself stays valid
    // until its last reference goes. The steps below are harmless on a second run, which happens
    // when a buffer killed by a reset is released later.
    buffer->name = 0;
    buffer->dead = true;
    buffer->bytes.clear();
    buffer->bytes.shrink_to_fit();
    if (device) {
        // Binding a buffer takes no reference, so the device's pointers must be cleared here or
        // they would dangle once the object is deleted.
        if (device->states.stream == buffer)
            device->states.stream = nullptr;
        if (device->states.indices == buffer)
            device->states.indices = nullptr;
    }
}

// Serves both shader sorts. GL objects are deleted only if the context can be made current, but
// the names and the device's pointers are cleared in either case, so nothing keeps referring to
// the shader.
void KillShader(GlShader* shader) {
    GlDevice* device = shader->device;
    if (device && GlMakeCurrent(device)) {
        // Programs linked from this shader are found by its number, so they have to be dropped
        // while that number is still at hand.
        GlProgramsForget(device, shader->number);
        if (shader->vertexShader)
            device->fn.DeleteShader(shader->vertexShader);
        if (shader->planelessVertexShader)
            device->fn.DeleteShader(shader->planelessVertexShader);
    }
    shader->vertexShader = shader->planelessVertexShader = 0;
    if (device && device->states.vertexShader == shader)
        device->states.vertexShader = nullptr;
    if (device && device->states.pixelShader == shader) {
        device->states.pixelShader = nullptr;
        // Draw compares this counter with the value last sent, so raising it makes the next draw
        // send the fragment side again, now without this shader.
        ++device->fragmentStates;
    }
}

// Makes both sorts of buffer. For a vertex buffer, format carries the vertex format code and is
// stored unchecked; for an index buffer it must be one of the two index sizes. On any failure *out
// is null and nothing is left registered.
D3d9Result MakeBuffer(D3d9Device* device, bool index, uint32_t length, uint32_t usage, uint32_t format,
                      uint32_t pool, D3d9Buffer** out) {
    if (out)
        *out = nullptr;
    GlDevice* dev = GlDeviceOf(device);
    if (!dev || !out || !length || pool > D3DPOOL_SYSTEMMEM || !GlMakeCurrent(dev))
        return D3DERR_INVALIDCALL;
    if (index && format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)
        return D3DERR_INVALIDCALL;
    auto* buffer = new GlBuffer(dev, index, length, usage, format, pool);
    // Zero bytes give both the lockable copy and the GL buffer defined contents before the first
    // lock.
    buffer->bytes.assign(length, 0);
    // A system memory buffer gets no GL name. It can be locked and bound, but Draw refuses it
    // because its name is 0.
    if (pool != D3DPOOL_SYSTEMMEM) {
        const GlFns& fn = dev->fn;
        fn.GenBuffers(1, &buffer->name);
        // The copy-write target is used for uploads because it is not part of any vertex array.
        // Binding an index buffer to its own target here would change whichever vertex array is
        // current.
        fn.BindBuffer(GL_COPY_WRITE_BUFFER, buffer->name);
        fn.BufferData(GL_COPY_WRITE_BUFFER, length, buffer->bytes.data(),
                      usage & D3DUSAGE_DYNAMIC ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        fn.BindBuffer(GL_COPY_WRITE_BUFFER, 0);
        if (fn.GetError() != GL_NO_ERROR) {
            fn.DeleteBuffers(1, &buffer->name);
            delete buffer;
            return D3DERR_OUTOFVIDEOMEMORY;
        }
    }
    // Registering makes the handle pass GlIsLive, and the device's set lets a reset or the
    // device's end find the buffer. Both happen only after the GL storage exists, so the failure
    // path above can simply delete.
    GlRegister(buffer);
    dev->buffers.insert(buffer);
    *out = reinterpret_cast<D3d9Buffer*>(buffer);
    return D3D_OK;
}

// The types a declaration may give an element, as GL reads them.
struct AttributeFormat {
    GLint size;
    GLenum type;
    // True maps bytes 0 to 255 onto 0.0 to 1.0; false hands the shader the whole number as a
    // float.
    GLboolean normalised;
    uint32_t bytes;
};

// Fills in how GL reads one declaration type, and returns false with *format untouched for a type
// not listed. The float types are consecutive from 0, so FLOAT3, which is 2, gives 3 components
// and 12 bytes.
bool FormatOf(uint32_t declType, AttributeFormat* format) {
    switch (declType) {
    case D3DDECLTYPE_FLOAT1:
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_FLOAT3:
    case D3DDECLTYPE_FLOAT4:
        *format = {(GLint)declType + 1, GL_FLOAT, GL_FALSE, 4 * (declType + 1)};
        return true;
    // With GL_BGRA as the size, GL reorders the bytes itself. The word 0xFF102030 lies in memory
    // as 30 20 10 FF, and the shader sees red 0x10, green 0x20, blue 0x30 and alpha 0xFF, each
    // divided by 255.
    case D3DDECLTYPE_D3DCOLOR:
        *format = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4};
        return true;
    // Not normalised, so a blend index of 7 arrives as 7.0 and can be used to pick a register.
    case D3DDECLTYPE_UBYTE4:
        *format = {4, GL_UNSIGNED_BYTE, GL_FALSE, 4};
        return true;
    default:
        return false;
    }
}

// The elements of a vertex format code, in Direct3D's order.
std::vector<D3d9VertexElement> ElementsOfFvf(uint32_t fvf) {
    std::vector<D3d9VertexElement> elements;
    uint16_t offset = 0;
    // Appends an element at the running offset and moves on by its size, so the order of the calls
    // is the memory layout. Position, normal, diffuse and one two-float texture set land at 0, 12,
    // 24 and 28, which makes 36 bytes.
    auto add = [&](uint8_t type, uint8_t usage, uint8_t usageIndex) {
        elements.push_back({0, offset, type, D3DDECLMETHOD_DEFAULT, usage, usageIndex});
        AttributeFormat format = {};
        FormatOf(type, &format);
        offset = (uint16_t)(offset + format.bytes);
    };
    uint32_t position = fvf & D3DFVF_POSITION_MASK;
    if (position == D3DFVF_XYZRHW) {
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0);
    } else if (position == 0x4002) {
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0);
    } else if (position) {
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        // XYZB1 to XYZB5: that many betas, the last one the blend indices
        // when the format says so.
        uint32_t betas = position >= D3DFVF_XYZB1 && position <= 0xC ? (position - 4) / 2 : 0;
        bool indices = betas && (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR));
        // When the last beta holds the indices it is not a weight. XYZB3 is 10, so (10 - 4) / 2 =
        // 3 betas; with a last-beta flag that leaves two weights as a FLOAT2, followed by four
        // bytes of indices.
        uint32_t weights = indices ? betas - 1 : betas;
        if (weights)
            add((uint8_t)(D3DDECLTYPE_FLOAT1 + weights - 1), D3DDECLUSAGE_BLENDWEIGHT, 0);
        if (indices)
            add(fvf & D3DFVF_LASTBETA_UBYTE4 ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES,
                0);
    }
    if (fvf & D3DFVF_NORMAL)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    if (fvf & 0x20)
        add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
    if (fvf & D3DFVF_DIFFUSE)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    if (fvf & D3DFVF_SPECULAR)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
    uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The count field is four bits wide and could say up to 15, but Direct3D has eight sets, so
    // the rest is ignored.
    for (uint32_t set = 0; set < sets && set < 8; ++set) {
        static const uint8_t s_types[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4,
                                           D3DDECLTYPE_FLOAT1};
        // Each set has two bits from bit 16 up that give its size, and the codes do not run in
        // order: 0 means two floats, 1 three, 2 four and 3 one. That is why a table is used
        // instead of arithmetic.
        add(s_types[fvf >> (16 + 2 * set) & 3], D3DDECLUSAGE_TEXCOORD, (uint8_t)set);
    }
    return elements;
}

// Points the shader's inputs at the stream; false when the stream cannot
// feed them.
bool BindInputs(GlDevice* device, const GlShader* shader) {
    const GlFns& fn = device->fn;
    const GlStates& states = device->states;
    // A declaration wins over the vertex format. The elements of the last format used are kept on
    // the device and rebuilt only when the code differs, so switching shaders or streams under one
    // format costs no new list.
    const std::vector<D3d9VertexElement>* elements = &device->fvfElements;
    if (states.declaration) {
        elements = &states.declaration->elements;
    } else if (device->fvfElementsOf != states.fvf) {
        device->fvfElements = ElementsOfFvf(states.fvf);
        device->fvfElementsOf = states.fvf;
    }
    const D3d9ShaderProgram& program = shader->program;
    for (uint32_t v = 0; v < D3D9_VS_INPUTS; ++v) {
        const D3d9VertexElement* found = nullptr;
        if (program.inputMask & (1u << v)) {
            for (const D3d9VertexElement& e : *elements) {
                // The first match is taken, so if a layout repeats a usage and index, the later
                // element is ignored.
                if (e.usage == program.inputUsage[v] && e.usageIndex == program.inputUsageIndex[v]) {
                    found = &e;
                    break;
                }
            }
        }
        AttributeFormat format = {};
        if (!found || !FormatOf(found->type, &format)) {
            // The array has to be switched off, because an earlier layout may have left it on and
            // GL would then read the buffer instead of the constant value set next.
            fn.DisableVertexAttribArray(v);
            fn.VertexAttrib4f(v, 0.0f, 0.0f, 0.0f, 1.0f);
            continue;
        }
        // An element must end within one stride. With a stride of 32, a two-float element at
        // offset 28 would end at 36, so the draw is refused. Inputs before this one have already
        // been changed by then, which is why Draw forgets its records when this returns false.
        if ((uint64_t)found->offset + format.bytes > states.streamStride)
            return false;
        fn.EnableVertexAttribArray(v);
        // GL takes the source buffer from the GL_ARRAY_BUFFER binding at this very call, so the
        // stream must be bound there beforehand.
        fn.VertexAttribPointer(v, format.size, format.type, format.normalised, (GLsizei)states.streamStride,
                               (const void*)(uintptr_t)(states.streamOffset + found->offset));
    }
    return true;
}

// Sends the constant registers changed since the last draw.
void SendConstants(GlDevice* device) {
    GlStates& states = device->states;
    const GlFns& fn = device->fn;
    // The two marks span the changed registers, first included and end excluded. They serve only
    // to tell whether anything changed, since the upload takes the whole block.
    if (states.constantsDirtyFirst < states.constantsDirtyEnd) {
        fn.BindBuffer(GL_UNIFORM_BUFFER, device->constantBuffer);
        // The whole block in new storage: draws still queued keep theirs.
        fn.BufferData(GL_UNIFORM_BUFFER, sizeof(states.vertexConstants), states.vertexConstants.data(),
                      GL_STREAM_DRAW);
        // 256 and 0 stand for an empty span: the next min and max in GlSetVertexShaderConstantF
        // replace both with real register numbers.
        states.constantsDirtyFirst = 256;
        states.constantsDirtyEnd = 0;
    }
    // The upload above binds only the general target. Binding point 0, where the programs read the
    // block, is set separately and just once until the records are forgotten.
    if (!device->bound.known || !device->bound.constants)
        fn.BindBufferBase(GL_UNIFORM_BUFFER, 0, device->constantBuffer);
    device->bound.constants = true;
}

// Sends what a draw's GL state is made of but the vertex inputs and
// constants: uniforms, clip distances, render states, textures, viewport,
// depth range and scissor, each only where it differs from GL's.
void ApplyDrawStates(GlDevice* dev, const GlProgram& program, uint32_t clipEnable) {
    const GlFns& fn = dev->fn;
    const GlStates& states = dev->states;
    GlBound& bound = dev->bound;
    GlSetFragmentUniforms(dev, program);
    const D3d9Viewport& v = dev->viewport;
    float bias;
    // Direct3D passes this state as the bit pattern of a float in a 32-bit word, so the bits are
    // copied rather than the number converted.
    memcpy(&bias, &states.render[D3DRS_DEPTHBIAS], 4);
    // One over the size is half a pixel in clip space, where 2 units span the whole width: 1/640
    // for a 640 pixel viewport. The max keeps a zero-sized viewport from dividing by zero.
    const float adjust[4] = {1.0f / (float)std::max(v.width, 1u), 1.0f / (float)std::max(v.height, 1u), bias, 0.0f};
    GlSendUniform(fn, program, GL_UNIFORM_VIEW_ADJUST, program.viewAdjust, adjust, 4);
    // A plane not enabled gives distance 0 everywhere: some drivers clip by
    // every distance a program writes.
    float planes[6 * 4] = {};
    for (uint32_t i = 0; i < 6; ++i) {
        if (clipEnable & (1u << i))
            std::copy(states.clipPlanes[i].begin(), states.clipPlanes[i].end(), planes + 4 * i);
    }
    GlSendUniform(fn, program, GL_UNIFORM_CLIP_PLANES, program.clipPlanes, planes, 6 * 4);
    GlApplyRenderStates(dev);
    GlApplyTextures(dev);
    // Target rows are Direct3D's rows (the window's counted from its bottom).
    GLint top = GlTargetTop(dev, v.y, v.height);
    const std::array<GLint, 4> rect = {(GLint)v.x, top, (GLint)v.width, (GLint)v.height};
    if (!bound.known || bound.viewport != rect) {
        fn.Viewport(rect[0], rect[1], rect[2], rect[3]);
        bound.viewport = rect;
    }
    const std::array<float, 2> range = {v.minZ, v.maxZ};
    if (!bound.known || bound.depthRange != range) {
        fn.DepthRange(v.minZ, v.maxZ);
        bound.depthRange = range;
    }
    // The scissor follows the viewport's rectangle because GL's viewport does not by itself
    // confine everything drawn, such as wide points and lines.
    if (!bound.known || bound.scissor != rect) {
        fn.Enable(GL_SCISSOR_TEST);
        fn.Scissor(rect[0], rect[1], rect[2], rect[3]);
        bound.scissor = rect;
    }
    // These four values are what Draw compares to decide whether this function may be skipped.
    // They are noted last, once everything they vouch for has been sent.
    bound.stateProgram = program.name;
    bound.fragmentStates = dev->fragmentStates;
    bound.drawStates = dev->drawStates;
    bound.drawingToWindow = dev->drawingToWindow;
}

// One draw through the vertex shader: from the stream's first vertex, or
// indexed from startIndex with the base vertex.
D3d9Result Draw(D3d9Device* device, uint32_t type, uint32_t count, bool indexed, uint32_t first, int32_t baseVertex,
                uint32_t minIndex, uint32_t vertexCount) {
    // Checks the request against the device and buffers first, then binds target, vertex array,
    // inputs, indices and program in that order, sends constants and states, and draws. For an
    // indexed draw first counts indices; otherwise it counts vertices.
    GlDevice* dev = GlDeviceOf(device);
    GLsizei n = 0;
    GLenum mode = GlPrimitive(type, count, &n);
    if (!dev || mode == GL_INVALID_ENUM || !count || !dev->inScene || !GlMakeCurrent(dev))
        return D3DERR_INVALIDCALL;
    if (dev->lost)
        return D3DERR_DEVICELOST;
    GlStates& states = dev->states;
    GlSurface* target = dev->renderTarget;
    GlShader* shader = states.vertexShader;
    GlBuffer* stream = states.stream;
    if (!target || target->dead || !shader || !shader->vertexShader || !stream || stream->dead || !stream->name ||
        !states.streamStride)
        return D3DERR_INVALIDCALL;
    // Every vertex read lies in the stream, every index in the index buffer.
    uint64_t vertexEnd = indexed ? (uint64_t)baseVertex + minIndex + vertexCount : (uint64_t)first + (uint64_t)n;
    // The arithmetic is in 64 bits so that large arguments do not wrap at 32. An indexed draw with
    // base vertex 100, lowest index 0 and 24 vertices ends at 124; with a stride of 32 and no
    // offset the stream needs 3968 bytes. A negative base vertex is refused outright.
    if (baseVertex < 0 || states.streamOffset + vertexEnd * states.streamStride > stream->length)
        return D3DERR_INVALIDCALL;
    GlBuffer* indices = states.indices;
    uint32_t indexBytes = 0;
    if (indexed) {
        if (!indices || indices->dead || !indices->name)
            return D3DERR_INVALIDCALL;
        // With 16-bit indices, a start of 30 and 36 indices need (30 + 36) * 2 = 132 bytes. The
        // same width later turns the start into the byte offset 60 for the draw call.
        indexBytes = indices->format == D3DFMT_INDEX32 ? 4 : 2;
        if (((uint64_t)first + (uint64_t)n) * indexBytes > indices->length)
            return D3DERR_INVALIDCALL;
    }
    // One bit for each of the six user planes. Whether any is set also selects between the
    // shader's two compiled forms.
    uint32_t clipEnable = states.render[D3DRS_CLIPPLANEENABLE] & 0x3F;
    const GlProgram* program = GlProgramFor(dev, shader, clipEnable != 0);
    if (!program)
        return D3DERR_INVALIDCALL;
    const GlFns& fn = dev->fn;
    GlBound& bound = dev->bound;
    GlApplyTargets(dev);
    if (!bound.known || bound.vertexArray != dev->shaderVertexArray) {
        fn.BindVertexArray(dev->shaderVertexArray);
        bound.vertexArray = dev->shaderVertexArray;
        bound.elements = 0;
        // A different vertex array means other work has used the context, so the remaining records
        // are distrusted and the steps below send their state again.
        bound.known = false;
    }
    const GlDecl* declaration = states.declaration;
    // While a declaration is set the format code plays no part, so it is compared as 0 and a
    // change to it does not cause the inputs to be bound again.
    uint32_t fvf = declaration ? 0 : states.fvf;
    if (!dev->inputsBound || dev->inputsShader != shader->number || dev->inputsStream != stream->name ||
        dev->inputsOffset != states.streamOffset || dev->inputsStride != states.streamStride ||
        dev->inputsDeclaration != declaration || dev->inputsFvf != fvf) {
        // Cleared before the inputs are touched and set again only after success, so a refusal
        // halfway cannot leave a half-changed vertex array marked as matching.
        dev->inputsBound = false;
        fn.BindBuffer(GL_ARRAY_BUFFER, stream->name);
        if (!BindInputs(dev, shader)) {
            // The array is unbound and the records dropped, so the next draw starts by binding and
            // sending everything afresh.
            fn.BindVertexArray(0);
            GlForgetBound(dev);
            return D3DERR_INVALIDCALL;
        }
        dev->inputsBound = true;
        dev->inputsShader = shader->number;
        dev->inputsStream = stream->name;
        dev->inputsOffset = states.streamOffset;
        dev->inputsStride = states.streamStride;
        dev->inputsDeclaration = declaration;
        dev->inputsFvf = fvf;
    }
    // The index buffer binding belongs to the vertex array, so this has to come after the array is
    // bound.
    if (indexed && (!bound.known || bound.elements != indices->name)) {
        fn.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->name);
        bound.elements = indices->name;
    }
    if (!bound.known || bound.program != program->name) {
        fn.UseProgram(program->name);
        bound.program = program->name;
    }
    // Constants and clip distances keep their own record of changes, so they are handled on each
    // draw and stay outside the comparison that guards ApplyDrawStates.
    SendConstants(dev);
    GlSetClipDistances(dev, clipEnable);
    // Draws in a row mostly change nothing of this: it is sent only after
    // a change, another program, or other work that set GL state itself.
    if (!bound.known || bound.stateProgram != program->name || bound.fragmentStates != dev->fragmentStates ||
        bound.drawStates != dev->drawStates || bound.drawingToWindow != dev->drawingToWindow)
        ApplyDrawStates(dev, *program, clipEnable);
    // Set only now because the steps above read it as permission to skip work.
    bound.known = true;
    if (indexed)
        fn.DrawElementsBaseVertex(mode, n, indexBytes == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                  (const void*)((uintptr_t)first * indexBytes), baseVertex);
    else
        fn.DrawArrays(mode, (GLint)first, n);
    // The scissor, the clip distances and the vertex array stay for the
    // next draw: whatever else draws, clears or copies sets its own.
    return fn.GetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
}

}  // namespace

// Switches only the distances whose bit differs from the last mask. Going from 0b0011 to 0b0110
// disables distance 0, enables distance 2 and leaves distance 1 alone. The stored mask must match
// GL's real state, so other code should change these switches through this function.
void GlSetClipDistances(GlDevice* device, uint32_t mask) {
    for (uint32_t i = 0; i < 6; ++i) {
        uint32_t bit = 1u << i;
        if ((device->clipDistances ^ mask) & bit) {
            if (mask & bit)
                device->fn.Enable(GL_CLIP_DISTANCE0 + i);
            else
                device->fn.Disable(GL_CLIP_DISTANCE0 + i);
        }
    }
    device->clipDistances = mask;
}

// ---------------------------------------------------------------------------
// Buffers

D3d9Result GlCreateVertexBuffer(D3d9Device* device, uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                D3d9Buffer** out) {
    return MakeBuffer(device, false, length, usage, fvf, pool, out);
}

D3d9Result GlCreateIndexBuffer(D3d9Device* device, uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                               D3d9Buffer** out) {
    return MakeBuffer(device, true, length, usage, format, pool, out);
}

// Returns the references left. At zero the GL buffer goes first, while the device pointer is still
// usable, then the entries that could find the object, and last the object. After the device's end
// the pointer is null and only the last two steps remain.
uint32_t GlReleaseBuffer(D3d9Buffer* buffer) {
    GlBuffer* rec = BufferOf(buffer);
    if (!rec)
        return 0;
    if (--rec->refs)
        return rec->refs;
    KillBuffer(rec);
    if (rec->device)
        rec->device->buffers.erase(rec);
    GlUnregister(rec);
    delete rec;
    return 0;
}

// Hands out a pointer into the program's own copy, so locking waits for nothing in GL. The range
// and flags are kept for GlUnlockBuffer, which does the upload. One lock at a time is allowed, and
// a second one fails until the first is undone.
D3d9Result GlLockBuffer(D3d9Buffer* buffer, uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    if (data)
        *data = nullptr;
    GlBuffer* rec = BufferOf(buffer);
    if (!rec || !data || rec->dead || rec->locked || offset > rec->length)
        return D3DERR_INVALIDCALL;
    // Size 0 means up to the end of the buffer: offset 100 in a buffer of 256 bytes locks 156.
    if (!size)
        size = rec->length - offset;
    // Written as a subtraction because offset + size could wrap in 32 bits. The offset was checked
    // above, so the difference cannot go below zero.
    if (size > rec->length - offset)
        return D3DERR_INVALIDCALL;
    rec->locked = true;
    rec->lockOffset = offset;
    rec->lockSize = size;
    // Locking the full length counts as a discard even without the flag, since the whole buffer
    // would be sent anyway.
    rec->lockDiscard = (flags & D3DLOCK_DISCARD) || size == rec->length;
    rec->lockNoOverwrite = (flags & D3DLOCK_NOOVERWRITE) != 0;
    *data = rec->bytes.data() + offset;
    return D3D_OK;
}

D3d9Result GlUnlockBuffer(D3d9Buffer* buffer) {
    GlBuffer* rec = BufferOf(buffer);
    if (!rec || !rec->locked)
        return D3DERR_INVALIDCALL;
    rec->locked = false;
    GlDevice* device = rec->device;
    // Without a GL name, as for system memory or a buffer killed while locked, there is nothing to
    // update and the unlock still succeeds.
    if (rec->name && device && GlMakeCurrent(device)) {
        const GlFns& fn = device->fn;
        fn.BindBuffer(GL_COPY_WRITE_BUFFER, rec->name);
        // New storage for the whole buffer spares waiting for draws that
        // still read the old bytes.
        const uint8_t* bytes = rec->bytes.data() + rec->lockOffset;
        // Bytes outside the locked range are sent too, from the program's copy, so a discard of
        // part of the buffer leaves the rest as it was. This case is tested first and so wins when
        // both lock flags are given.
        if (rec->lockDiscard) {
            fn.BufferData(GL_COPY_WRITE_BUFFER, rec->length, rec->bytes.data(),
                          rec->usage & D3DUSAGE_DYNAMIC ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        } else if (rec->lockNoOverwrite && rec->lockSize) {
            // The caller promised not to touch what queued draws read, so the
            // bytes go in without waiting for them (an update of a buffer
            // in use waits for every draw queued before it).
            void* at = fn.MapBufferRange(GL_COPY_WRITE_BUFFER, rec->lockOffset, rec->lockSize,
                                         GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
            if (at)
                memcpy(at, bytes, rec->lockSize);
            else
                fn.GetError();
            // A refused map leaves the plain update. An unmap that reports
            // the store lost has lost all of it, not just this range: the
            // whole buffer comes back from our copy.
            if (!at)
                fn.BufferSubData(GL_COPY_WRITE_BUFFER, rec->lockOffset, rec->lockSize, bytes);
            else if (!fn.UnmapBuffer(GL_COPY_WRITE_BUFFER))
                fn.BufferData(GL_COPY_WRITE_BUFFER, rec->length, rec->bytes.data(),
                              rec->usage & D3DUSAGE_DYNAMIC ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        } else {
            // The ordinary case replaces just the locked range and keeps GL's ordering: draws
            // issued earlier still see the old bytes.
            fn.BufferSubData(GL_COPY_WRITE_BUFFER, rec->lockOffset, rec->lockSize, bytes);
        }
        fn.BindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }
    return D3D_OK;
}

D3d9Result GlSetStreamSource(D3d9Device* device, uint32_t stream, D3d9Buffer* buffer, uint32_t offset,
                             uint32_t stride) {
    GlDevice* dev = GlDeviceOf(device);
    GlBuffer* rec = BufferOf(buffer);
    // Only stream 0 exists here. A null buffer is a valid way to unbind, whereas a handle that is
    // not null must name a live vertex buffer of this same device.
    if (!dev || stream || (buffer && (!rec || rec->index || rec->dead || rec->device != dev)))
        return D3DERR_INVALIDCALL;
    dev->states.stream = rec;
    // Offset and stride are not measured against the buffer here. Draw does that, when the number
    // of vertices is known. A stride of 0 is accepted too, but no draw goes through with it.
    dev->states.streamOffset = rec ? offset : 0;
    dev->states.streamStride = rec ? stride : 0;
    return D3D_OK;
}

D3d9Result GlSetIndices(D3d9Device* device, D3d9Buffer* buffer) {
    GlDevice* dev = GlDeviceOf(device);
    GlBuffer* rec = BufferOf(buffer);
    if (!dev || (buffer && (!rec || !rec->index || rec->dead || rec->device != dev)))
        return D3DERR_INVALIDCALL;
    dev->states.indices = rec;
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Declarations

D3d9Result GlCreateVertexDeclaration(D3d9Device* device, const D3d9VertexElement* elements, D3d9VertexDecl** out) {
    if (out)
        *out = nullptr;
    GlDevice* dev = GlDeviceOf(device);
    if (!dev || !elements || !out)
        return D3DERR_INVALIDCALL;
    auto* decl = new GlDecl(dev);
    // The list ends at an entry whose stream is 0xFF. That test comes before the limit, so 64
    // elements followed by the end entry pass, while a 65th element is refused and the read stops
    // there even if the end entry is missing.
    for (uint32_t i = 0; elements[i].stream != 0xFF; ++i) {
        AttributeFormat format = {};
        const D3d9VertexElement& e = elements[i];
        // Types are checked here so that BindInputs does not meet one it cannot read. Whether an
        // element fits the stride can only be told at the draw.
        if (i >= 64 || e.stream || !FormatOf(e.type, &format) || e.usage > D3DDECLUSAGE_FOG || e.usageIndex > 15) {
            delete decl;
            return D3DERR_INVALIDCALL;
        }
        decl->elements.push_back(e);
    }
    GlRegister(decl);
    dev->declarations.insert(decl);
    *out = reinterpret_cast<D3d9VertexDecl*>(decl);
    return D3D_OK;
}

D3d9Result GlSetVertexDeclaration(D3d9Device* device, D3d9VertexDecl* declaration) {
    GlDevice* dev = GlDeviceOf(device);
    GlDecl* rec = DeclOf(declaration);
    if (!dev || (declaration && !rec))
        return D3DERR_INVALIDCALL;
    dev->states.declaration = rec;
    // Declaration and vertex format replace each other. Setting a null declaration therefore
    // leaves an empty layout, in which each shader input reads its default.
    dev->states.fvf = 0;
    return D3D_OK;
}

uint32_t GlReleaseVertexDecl(D3d9VertexDecl* declaration) {
    GlDecl* rec = DeclOf(declaration);
    if (!rec)
        return 0;
    if (--rec->refs)
        return rec->refs;
    if (GlDevice* device = rec->device) {
        // Draw compares declarations by address, and a new one may be allocated where this one
        // was. Dropping the mark stops it from being taken for the old layout.
        device->inputsBound = false;
        if (device->states.declaration == rec)
            device->states.declaration = nullptr;
        device->declarations.erase(rec);
    }
    GlUnregister(rec);
    delete rec;
    return 0;
}

// ---------------------------------------------------------------------------
// Vertex shaders and their constants

D3d9Result GlCreateVertexShader(D3d9Device* device, const uint32_t* tokens, D3d9Shader** out) {
    if (out)
        *out = nullptr;
    GlDevice* dev = GlDeviceOf(device);
    if (!dev || !tokens || !out || !GlMakeCurrent(dev))
        return D3DERR_INVALIDCALL;
    // Numbers stay clear of the programs' key flag.
    if (dev->shaderNumbers + 1 >= GL_KEY_PLANELESS)
        return D3DERR_INVALIDCALL;
    auto* shader = new GlShader(dev);
    std::string why;
    // The stream's length is its own: it ends with its end token.
    if (!D3d9ShaderDecode(tokens, 0x10000, &shader->program, &why)) {
        D3d9Message("OpenGL device: vertex shader refused: %s", why.c_str());
        delete shader;
        return D3DERR_INVALIDCALL;
    }
    // The shader is compiled twice, with and without user clip planes, so that a draw can pick
    // either without compiling at that moment. Both must succeed, or the one that did is deleted
    // and the creation fails.
    std::string source = GlVertexSource(shader->program, dev->clipControl);
    shader->vertexShader = GlCompileShader(dev->fn, GL_VERTEX_SHADER, source.c_str());
    source = GlVertexSource(shader->program, dev->clipControl, false);
    shader->planelessVertexShader = GlCompileShader(dev->fn, GL_VERTEX_SHADER, source.c_str());
    if (!shader->vertexShader || !shader->planelessVertexShader) {
        D3d9Message("OpenGL device: vertex program of %u tokens not compiled", shader->program.tokenCount);
        if (shader->vertexShader)
            dev->fn.DeleteShader(shader->vertexShader);
        if (shader->planelessVertexShader)
            dev->fn.DeleteShader(shader->planelessVertexShader);
        delete shader;
        return D3DERR_INVALIDCALL;
    }
    // Given only after both compiles succeed, so refused shaders use up no numbers. Draw relies on
    // the number, rather than the address, to notice a change of shader.
    shader->number = ++dev->shaderNumbers;
    GlRegister(shader);
    dev->shaders.insert(shader);
    *out = reinterpret_cast<D3d9Shader*>(shader);
    return D3D_OK;
}

D3d9Result GlSetVertexShader(D3d9Device* device, D3d9Shader* shader) {
    GlDevice* dev = GlDeviceOf(device);
    GlShader* rec = ShaderOf(shader);
    if (!dev || (shader && (!rec || rec->device != dev || rec->pixel)))
        return D3DERR_INVALIDCALL;
    dev->states.vertexShader = rec;
    return D3D_OK;
}

uint32_t GlReleaseShader(D3d9Shader* shader) {
    GlShader* rec = ShaderOf(shader);
    if (!rec)
        return 0;
    if (--rec->refs)
        return rec->refs;
    if (rec->device)
        rec->device->inputsBound = false;
    KillShader(rec);
    if (rec->device)
        rec->device->shaders.erase(rec);
    GlUnregister(rec);
    delete rec;
    return 0;
}

// Copies count registers of four floats into the device's store; GL sees them at the next draw. A
// range running past the last register is refused whole, with nothing written.
D3d9Result GlSetVertexShaderConstantF(D3d9Device* device, uint32_t first, const float* values, uint32_t count) {
    GlDevice* dev = GlDeviceOf(device);
    if (!dev || !values || (uint64_t)first + count > D3D9_VS_CONSTANTS)
        return D3DERR_INVALIDCALL;
    GlStates& states = dev->states;
    std::copy(values, values + (size_t)count * 4, states.vertexConstants.begin() + (size_t)first * 4);
    if (count) {
        // Widens the changed span to cover both old and new. Registers 10 to 13 followed by 4 to 5
        // give first 4 and end 14. A count of 0 is skipped, since it would move the marks without
        // any change.
        states.constantsDirtyFirst = std::min(states.constantsDirtyFirst, first);
        states.constantsDirtyEnd = std::max(states.constantsDirtyEnd, first + count);
    }
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Draws

D3d9Result GlDrawPrimitive(D3d9Device* device, uint32_t type, uint32_t startVertex, uint32_t count) {
    return Draw(device, type, count, false, startVertex, 0, 0, 0);
}

D3d9Result GlDrawIndexedPrimitive(D3d9Device* device, uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                  uint32_t vertexCount, uint32_t startIndex, uint32_t count) {
    return Draw(device, type, count, true, startIndex, baseVertex, minIndex, vertexCount);
}

// ---------------------------------------------------------------------------
// Reset and the device's end

void GlVertexReset(GlDevice* device) {
    // Only default pool buffers lose their contents, as Direct3D's reset rules have it. They stay
    // in the set as dead objects until the caller releases them, so the loop does not alter what
    // it walks.
    for (GlBuffer* buffer : device->buffers) {
        if (buffer->pool == D3DPOOL_DEFAULT)
            KillBuffer(buffer);
    }
}

// Cuts the surviving objects loose from the device without deleting them: callers may still hold
// references, and their later releases free the memory. The GL objects must go before each device
// pointer is cleared, because the kill functions reach GL through it.
void GlVertexRelease(GlDevice* device) {
    for (GlBuffer* buffer : device->buffers) {
        KillBuffer(buffer);
        buffer->device = nullptr;
    }
    device->buffers.clear();
    for (GlShader* shader : device->shaders) {
        KillShader(shader);
        shader->device = nullptr;
    }
    device->shaders.clear();
    // Declarations own no GL object, so clearing the pointer is enough; it keeps a later release
    // from touching a device that is gone.
    for (GlDecl* decl : device->declarations)
        decl->device = nullptr;
    device->declarations.clear();
}
