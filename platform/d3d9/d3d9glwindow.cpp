// The back buffer drawn straight into the window. Targets keep Direct3D's
// rows (row 0 on top, at GL's row 0); the window's row 0 is at its bottom,
// so while it is the target the clip origin is turned upper-left (which
// also keeps GL's idea of a triangle's facing) and rectangles are counted
// from the bottom.
#include "platform/d3d9/d3d9glint.h"
#include "platform/window/platgl.h"

namespace {

GLint AttachmentSize(const GlFns& fn, GLenum attachment, GLenum size) {
    GLint type = GL_NONE;
    fn.GetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                           &type);
    GLint bits = 0;
    if (type != GL_NONE)
        fn.GetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment, size, &bits);
    return bits;
}

// Copies the whole back buffer (and the automatic depth buffer) between
// the window and their GL objects, flipping its rows.
void Move(GlDevice* device, bool toWindow) {
    const GlFns& fn = device->fn;
    GlSurface* back = device->backBuffer;
    GlSurface* depth = device->autoDepth;
    bool withDepth = depth && !depth->dead && depth->renderbuffer;
    GLuint objects = toWindow ? device->readFramebuffer : device->blitFramebuffer;
    GLenum objectsSide = toWindow ? GL_READ_FRAMEBUFFER : GL_DRAW_FRAMEBUFFER;
    GLenum windowSide = toWindow ? GL_DRAW_FRAMEBUFFER : GL_READ_FRAMEBUFFER;
    fn.BindFramebuffer(objectsSide, objects);
    fn.FramebufferTexture2D(objectsSide, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, back->texture, 0);
    fn.FramebufferRenderbuffer(objectsSide, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                               withDepth ? depth->renderbuffer : 0);
    fn.BindFramebuffer(windowSide, 0);
    if (toWindow) {
        fn.ReadBuffer(GL_COLOR_ATTACHMENT0);
        fn.DrawBuffer(GL_BACK);
    } else {
        fn.ReadBuffer(GL_BACK);
        fn.DrawBuffer(GL_COLOR_ATTACHMENT0);
    }
    fn.Disable(GL_SCISSOR_TEST);
    GlForgetBound(device);
    GLint w = (GLint)back->width, h = (GLint)back->height;
    GLbitfield mask = GL_COLOR_BUFFER_BIT | (withDepth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : 0);
    fn.BlitFramebuffer(0, 0, w, h, 0, h, w, 0, mask, GL_NEAREST);
    fn.FramebufferTexture2D(objectsSide, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    fn.FramebufferRenderbuffer(objectsSide, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    // The draw binding is the targets' again at the next draw or clear.
    device->drawingToWindow = false;
    if (device->clipControlFn)
        device->clipControlFn(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
}

}  // namespace

void GlWindowInit(GlDevice* device) {
    const GlFns& fn = device->fn;
    fn.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    device->windowDepthStencil = AttachmentSize(fn, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE) == 24 &&
                                 AttachmentSize(fn, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE) == 8;
    device->windowAlphaBits = (uint32_t)AttachmentSize(fn, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE);
    device->clipControlFn = GlLoadClipControl(fn);
    // A driver that answers none of this only loses the direct path.
    while (fn.GetError() != GL_NO_ERROR) {
        device->windowDepthStencil = false;
    }
}

bool GlWindowUsable(GlDevice* device) {
    GlSurface* back = device->backBuffer;
    GlSurface* depth = device->autoDepth;
    if (!device->clipControl || !device->clipControlFn || !device->windowDepthStencil || !back || back->dead ||
        device->renderTarget != back || !depth || depth->dead || device->depthStencil != depth ||
        depth->format->d3d != D3DFMT_D24S8)
        return false;
    // The window's alpha must be the back buffer's: alpha bits under a
    // format without alpha would be read back by blending as they were
    // written, not as full.
    uint32_t format = back->format->d3d;
    if (!(format == D3DFMT_X8R8G8B8 && device->windowAlphaBits == 0) &&
        !(format == D3DFMT_A8R8G8B8 && device->windowAlphaBits == 8))
        return false;
    GlGammaUpdate(device);
    if (!device->gammaIdentity)
        return false;
    int width = 0, height = 0;
    PlatGlDrawableSize(device->gl, &width, &height);
    return (uint32_t)width == back->width && (uint32_t)height == back->height;
}

void GlBackToWindow(GlDevice* device) {
    if (device->backInWindow)
        return;
    Move(device, true);
    device->backInWindow = true;
}

void GlBackToObjects(GlDevice* device) {
    if (!device->backInWindow)
        return;
    device->backInWindow = false;
    GlSurface* back = device->backBuffer;
    if (back && !back->dead && back->texture)
        Move(device, false);
}

void GlBindWindow(GlDevice* device, bool window) {
    const GlFns& fn = device->fn;
    const GLuint name = window ? 0 : device->drawFramebuffer;
    if (!device->bound.known || device->bound.drawFramebuffer != name) {
        fn.BindFramebuffer(GL_DRAW_FRAMEBUFFER, name);
        device->bound.drawFramebuffer = name;
    }
    if (window == device->drawingToWindow)
        return;
    if (window)
        fn.DrawBuffer(GL_BACK);
    device->drawingToWindow = window;
    device->clipControlFn(window ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_ZERO_TO_ONE);
}

GLint GlTargetTop(const GlDevice* device, uint32_t top, uint32_t height) {
    if (!device->drawingToWindow)
        return (GLint)top;
    return (GLint)device->backBuffer->height - (GLint)top - (GLint)height;
}
