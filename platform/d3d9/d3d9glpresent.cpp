// The final blit: the back buffer drawn over the whole window with the one
// vertical flip of the device (its row 0 is the picture's top) and the gamma
// ramp looked up per channel, then swapped. A ramp that changes nothing is
// left out: the flip is then a plain framebuffer blit.
#include <cstdio>

#include "platform/d3d9/d3d9glint.h"
#include "platform/window/platgl.h"

namespace {

// One triangle that covers the window; the picture's top row goes to the
// window's top.
const char* const s_vertexSource = R"(#version 330 core
out vec2 uv;
void main() {
    vec2 p = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
    uv = vec2((p.x + 1.0) * 0.5, (1.0 - p.y) * 0.5);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The ramp is indexed by the 8-bit value of each channel, as a display's
// gamma ramp is.
const char* const s_fragmentSource = R"(#version 330 core
in vec2 uv;
out vec4 colour;
uniform sampler2D picture;
uniform sampler2D ramp;
void main() {
    ivec3 i = ivec3(texture(picture, uv).rgb * 255.0 + 0.5);
    colour = vec4(texelFetch(ramp, ivec2(i.r, 0), 0).r, texelFetch(ramp, ivec2(i.g, 0), 0).g,
                  texelFetch(ramp, ivec2(i.b, 0), 0).b, 1.0);
}
)";

}  // namespace

// Returns 0 on failure, after the log has gone to stderr and the shader object is deleted;
// otherwise the caller owns the shader and must delete it.
GLuint GlCompileShader(const GlFns& fn, GLenum kind, const char* source) {
    GLuint shader = fn.CreateShader(kind);
    fn.ShaderSource(shader, 1, &source, nullptr);
    fn.CompileShader(shader);
    // Starting from zero matters: a failed query writes nothing, so a shader name of 0 also ends
    // in the failure branch.
    GLint ok = 0;
    fn.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // Zero-filled, so an empty log still prints as a string; longer logs are cut to 511
        // characters.
        char log[512] = {};
        fn.GetShaderInfoLog(shader, sizeof(log), nullptr, log);
        fprintf(stderr, "OpenGL device: shader not compiled: %s\n", log);
        fn.DeleteShader(shader);
        return 0;
    }
    return shader;
}

// Needs a current context. A failure after the program is stored leaves the objects made so far in
// the device, where GlPresentRelease can free them.
bool GlPresentInit(GlDevice* device) {
    const GlFns& fn = device->fn;
    GLuint vertex = GlCompileShader(fn, GL_VERTEX_SHADER, s_vertexSource);
    GLuint fragment = GlCompileShader(fn, GL_FRAGMENT_SHADER, s_fragmentSource);
    if (!vertex || !fragment) {
        // Either shader may be the one that failed, so each is deleted only if it exists.
        if (vertex)
            fn.DeleteShader(vertex);
        if (fragment)
            fn.DeleteShader(fragment);
        return false;
    }
    GLuint program = fn.CreateProgram();
    fn.AttachShader(program, vertex);
    fn.AttachShader(program, fragment);
    fn.LinkProgram(program);
    // Deleting an attached shader only marks it; GL keeps it until the program goes, so the
    // program becomes the sole owner of both.
    fn.DeleteShader(vertex);
    fn.DeleteShader(fragment);
    GLint ok = 0;
    fn.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        fn.DeleteProgram(program);
        return false;
    }
    device->presentProgram = program;
    // Uniform1i writes to the program in use. The units 0 and 1 set here must match the units Blit
    // binds; the program remembers them, so they are set once.
    fn.UseProgram(program);
    fn.Uniform1i(fn.GetUniformLocation(program, "picture"), 0);
    fn.Uniform1i(fn.GetUniformLocation(program, "ramp"), 1);
    fn.UseProgram(0);
    // The triangle has no vertex attributes, but a core profile still refuses to draw without a
    // bound vertex array.
    fn.GenVertexArrays(1, &device->presentVertexArray);
    fn.GenTextures(1, &device->gammaTexture);
    fn.BindTexture(GL_TEXTURE_2D, device->gammaTexture);
    // The ramp has a single level, while GL's default minifying filter expects mipmaps; without
    // these settings the texture would be incomplete. Nothing may blend neighbouring entries
    // either.
    fn.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    fn.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    fn.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Makes the first GlGammaUpdate upload the ramp and work out gammaIdentity.
    device->gammaChanged = true;
    // GL holds an error until it is asked for, so this one check covers the calls above.
    if (fn.GetError() != GL_NO_ERROR)
        return false;
    GlWindowInit(device);
    return true;
}

// Works after a partly failed GlPresentInit, as zero names are skipped, and a second call does
// nothing because the names are cleared at the end.
void GlPresentRelease(GlDevice* device) {
    const GlFns& fn = device->fn;
    if (device->presentProgram)
        fn.DeleteProgram(device->presentProgram);
    if (device->presentVertexArray)
        fn.DeleteVertexArrays(1, &device->presentVertexArray);
    if (device->gammaTexture)
        fn.DeleteTextures(1, &device->gammaTexture);
    device->presentProgram = device->presentVertexArray = device->gammaTexture = 0;
}

namespace {

// Draws the back buffer through the ramp; used only when the ramp changes something. It leaves
// depth, stencil, blend, cull and scissor tests off.
void Blit(GlDevice* device, int width, int height) {
    const GlFns& fn = device->fn;
    GlForgetBound(device);
    GlSurface* picture = device->backBuffer;
    bool scaled = (uint32_t)width != picture->width || (uint32_t)height != picture->height;
    fn.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    fn.DrawBuffer(GL_BACK);
    fn.Viewport(0, 0, width, height);
    // Any of these states left over from a draw could clip, reject, blend or cull the triangle.
    fn.Disable(GL_SCISSOR_TEST);
    fn.Disable(GL_DEPTH_TEST);
    fn.Disable(GL_STENCIL_TEST);
    fn.Disable(GL_BLEND);
    fn.Disable(GL_CULL_FACE);
    fn.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GlSetClipDistances(device, 0);
    fn.UseProgram(device->presentProgram);
    fn.BindVertexArray(device->presentVertexArray);
    // Unit 1 is bound first so that unit 0 is active afterwards: the filter calls below then act
    // on the picture and not on the ramp.
    fn.ActiveTexture(GL_TEXTURE1);
    fn.BindTexture(GL_TEXTURE_2D, device->gammaTexture);
    fn.ActiveTexture(GL_TEXTURE0);
    fn.BindTexture(GL_TEXTURE_2D, picture->texture);
    // The filter is stored in the texture itself, so it is set on each call. At equal sizes
    // NEAREST copies texels exactly.
    GLint filter = scaled ? GL_LINEAR : GL_NEAREST;
    fn.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    fn.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // The three vertex numbers give (-1,-1), (3,-1) and (-1,3), which covers the whole window
    // without a diagonal seam.
    fn.DrawArrays(GL_TRIANGLES, 0, 3);
    fn.UseProgram(0);
    fn.BindVertexArray(0);
}

}  // namespace

// Does nothing unless gammaChanged is set. GlPresentDraw calls it before reading gammaIdentity,
// which is stale until then.
void GlGammaUpdate(GlDevice* device) {
    const GlFns& fn = device->fn;
    if (device->gammaChanged) {
        uint16_t texels[256 * 3];
        for (unsigned i = 0; i < 256; ++i) {
            texels[3 * i] = device->gamma.red[i];
            texels[3 * i + 1] = device->gamma.green[i];
            texels[3 * i + 2] = device->gamma.blue[i];
        }
        GlForgetBound(device);
        fn.BindTexture(GL_TEXTURE_2D, device->gammaTexture);
        fn.PixelStorei(GL_UNPACK_ALIGNMENT, 2);
        // One texel for each 8-bit channel value, fetched by index in the fragment program.
        fn.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB16, 256, 1, 0, GL_RGB, GL_UNSIGNED_SHORT, texels);
        device->gammaChanged = false;
        // Entries that round to their own index show every value as it is.
        device->gammaIdentity = true;
        // Rounds each 16-bit entry to 8 bits and compares it with its index; i / 3 is the index
        // since three channels are interleaved. Entry 32768 at index 128 gives 8388607 / 65535 =
        // 128 and passes, but 65280 at index 255 gives 254, so that ramp must be applied.
        for (unsigned i = 0; i < 256 * 3; ++i)
            device->gammaIdentity = device->gammaIdentity && (texels[i] * 255u + 32767) / 65535 == i / 3;
    }
}

void GlPresentDraw(GlDevice* device) {
    const GlFns& fn = device->fn;
    GlGammaUpdate(device);
    int width = 0, height = 0;
    PlatGlDrawableSize(device->gl, &width, &height);
    GlSurface* picture = device->backBuffer;
    // All three conditions are needed: a ramp or a size difference calls for another pass over the
    // picture.
    if (device->backInWindow && device->gammaIdentity && (uint32_t)width == picture->width &&
        (uint32_t)height == picture->height) {
        // Drawn into the window already.
        PlatGlSwap(device->gl);
        return;
    }
    GlBackToObjects(device);
    GlBindWindow(device, false);
    if (device->gammaIdentity) {
        // Without a ramp to apply, the flip is a framebuffer blit.
        fn.BindFramebuffer(GL_READ_FRAMEBUFFER, device->readFramebuffer);
        // The texture is attached only for the blit and detached after it, so readFramebuffer
        // holds no reference to it between frames.
        fn.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, picture->texture, 0);
        fn.ReadBuffer(GL_COLOR_ATTACHMENT0);
        fn.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        fn.DrawBuffer(GL_BACK);
        // The scissor test clips framebuffer blits too, so it must be off for the whole window to
        // be filled.
        fn.Disable(GL_SCISSOR_TEST);
        fn.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        GlForgetBound(device);
        bool scaled = (uint32_t)width != picture->width || (uint32_t)height != picture->height;
        // The destination's y runs from height down to 0, which makes the flip: in a window 600
        // high, picture row 0 lands on GL row 599, the top.
        fn.BlitFramebuffer(0, 0, (GLint)picture->width, (GLint)picture->height, 0, height, width, 0,
                           GL_COLOR_BUFFER_BIT, scaled ? GL_LINEAR : GL_NEAREST);
        fn.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    } else {
        Blit(device, width, height);
    }
    PlatGlSwap(device->gl);
}
