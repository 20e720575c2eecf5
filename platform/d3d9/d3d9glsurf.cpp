// Surfaces of the OpenGL device: colour targets as textures, depth-stencil
// buffers as renderbuffers, system-memory surfaces as memory; the device's
// framebuffer that binds a target and a depth buffer as Direct3D sets them;
// clears, rectangle copies between targets and read-backs into memory.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/d3d9glint.h"

namespace {

// Each row gives the Direct3D format, GL's internal format, pixel format and type, the bytes per
// pixel, and whether there is depth and stencil. Surfaces keep a pointer to their row and copies
// compare those pointers, so a format needs exactly one row here: X8R8G8B8 and A8R8G8B8 differ
// even though their transfer layout is the same.
const GlFormat s_formats[] = {
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, false, false},
    // Without alpha of its own: what is read back as alpha is 255.
    {D3DFMT_X8R8G8B8, GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, false, false},
    {D3DFMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, false, false},
    {D3DFMT_X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false, false},
    {D3DFMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false, false},
    {D3DFMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, false, false},
    {D3DFMT_R32F, GL_R32F, GL_RED, GL_FLOAT, 4, false, false},
    {D3DFMT_D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, true, true},
    {D3DFMT_D16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, true, false},
};

// Decided by what the surface owns now: one in system memory, a renderbuffer or a killed surface
// has texture 0 and fails, while a texture's level passes.
bool ColourTarget(const GlSurface* surface) {
    return surface->texture && !surface->format->depth;
}

// The whole surface, or the rectangle when it lies inside and is not empty.
bool RectOf(const GlSurface* surface, const D3d9Rect* rect, D3d9Rect* out) {
    *out = rect ? *rect : D3d9Rect{0, 0, (int32_t)surface->width, (int32_t)surface->height};
    // The order matters for the casts: once left >= 0 and left < right hold, right is positive and
    // can be compared unsigned. On a surface 64 wide, 60..64 passes, while 60..65 and 10..10 fail.
    // The output is written even when the answer is false.
    return out->left >= 0 && out->top >= 0 && out->left < out->right && out->top < out->bottom &&
           (uint32_t)out->right <= surface->width && (uint32_t)out->bottom <= surface->height;
}

// A colour target or a depth-stencil buffer of the default pool.
D3d9Result MakeTarget(D3d9Device* device, uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                      bool depth, D3d9Surface** out) {
    GlDevice* dev = GlDeviceOf(device);
    if (out)
        *out = nullptr;
    // The depth flag must agree with the table, so a colour format cannot make a depth buffer, nor
    // D16 a render target. GlMakeCurrent comes last, so the context is only touched once the
    // arguments are good.
    const GlFormat* gl = GlFormatOf(format);
    if (!dev || !out || !gl || gl->depth != depth || multiSample != D3DMULTISAMPLE_NONE || !GlMakeCurrent(dev))
        return D3DERR_INVALIDCALL;
    GlSurface* surface = GlSurfaceMake(dev, format, D3DPOOL_DEFAULT, depth ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET,
                                       width, height);
    if (!surface)
        return D3DERR_OUTOFVIDEOMEMORY;
    *out = reinterpret_cast<D3d9Surface*>(surface);
    return D3D_OK;
}

}  // namespace

// The new reference is taken before the old one is dropped. Setting the surface a slot already
// holds with refs at 1 goes 1, 2, 1; the other way round it would reach 0 and be deleted while
// being set. A null surface empties the slot.
void GlHold(GlSurface** slot, GlSurface* surface) {
    if (surface)
        ++surface->refs;
    if (*slot)
        GlSurfaceRelease(*slot);
    *slot = surface;
}

// The result points into the static table, so it stays valid for the whole run and can be compared
// by address. Null means that no surface can be made in that format.
const GlFormat* GlFormatOf(uint32_t d3dFormat) {
    for (const GlFormat& format : s_formats) {
        if (format.d3d == d3dFormat)
            return &format;
    }
    return nullptr;
}

// Every handle from the program passes through here before it is read: one that GlIsLive does not
// know as a surface becomes null, and callers only test for that.
GlSurface* GlSurfaceOf(D3d9Surface* surface) {
    return GlIsLive(surface, GL_KIND_SURFACE) ? reinterpret_cast<GlSurface*>(surface) : nullptr;
}

// The pool and format decide which one storage the surface gets: memory, a renderbuffer or a
// texture. Apart from memory surfaces it needs the device's context to be current already, which
// MakeTarget sees to. An unknown format or a zero edge gives null before anything is allocated.
GlSurface* GlSurfaceMake(GlDevice* device, uint32_t format, uint32_t pool, uint32_t usage, uint32_t width,
                         uint32_t height) {
    const GlFormat* gl = GlFormatOf(format);
    if (!gl || !width || !height)
        return nullptr;
    auto* surface = new GlSurface(device, gl, pool, usage, width, height);
    const GlFns& fn = device->fn;
    GlForgetBound(device);
    if (pool == D3DPOOL_SYSTEMMEM || pool == D3DPOOL_SCRATCH) {
        // Rows are padded to a multiple of four bytes: 5 pixels of R5G6B5 take 10 bytes and get a
        // pitch of 12.
        surface->pitch = (width * gl->bytes + 3) & ~3u;
        surface->memory.assign((size_t)surface->pitch * height, 0);
    } else if (gl->depth) {
        fn.GenRenderbuffers(1, &surface->renderbuffer);
        fn.BindRenderbuffer(GL_RENDERBUFFER, surface->renderbuffer);
        fn.RenderbufferStorage(GL_RENDERBUFFER, gl->internal, (GLsizei)width, (GLsizei)height);
    } else {
        fn.GenTextures(1, &surface->texture);
        fn.BindTexture(GL_TEXTURE_2D, surface->texture);
        fn.TexImage2D(GL_TEXTURE_2D, 0, (GLint)gl->internal, (GLsizei)width, (GLsizei)height, 0, gl->format,
                      gl->type, nullptr);
        fn.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        fn.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        fn.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        fn.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // There is only level 0. GL's default filter and level range expect a mipmap chain, and
        // without these settings the texture would be incomplete when sampled.
        fn.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    // Memory surfaces made no GL call, so GL's error state says nothing about them. On failure the
    // surface is not yet in the device's set or the registry, so killing and deleting it is all
    // the undoing needed.
    if (surface->memory.empty() && fn.GetError() != GL_NO_ERROR) {
        GlSurfaceKill(surface);
        delete surface;
        return nullptr;
    }
    device->surfaces.insert(surface);
    GlRegister(surface);
    return surface;
}

// Frees what the surface owns but not the record, which may still be held by the program or a
// device slot. Afterwards it is marked dead, has no names and no memory, and the other calls test
// for that.
void GlSurfaceKill(GlSurface* surface) {
    GlDevice* device = surface->device;
    if (device && (surface->texture || surface->renderbuffer) && GlMakeCurrent(device)) {
        GlForgetBound(device);
        // A texture's level borrows the texture's name.
        if (surface->texture && !surface->container)
            device->fn.DeleteTextures(1, &surface->texture);
        if (surface->renderbuffer)
            device->fn.DeleteRenderbuffers(1, &surface->renderbuffer);
        // A bound surface has just lost its storage, so the flag makes the next GlApplyTargets
        // attach again, where a dead surface counts as none.
        if (device->renderTarget == surface || device->depthStencil == surface) {
            device->targetsChanged = true;
            ++device->drawStates;
        }
    }
    surface->texture = surface->renderbuffer = 0;
    // Swapping with an empty vector gives the memory back at once; clear() would keep the
    // capacity.
    std::vector<uint8_t>().swap(surface->memory);
    surface->dead = true;
}

// Returns the references left. At zero the storage goes first, while the device pointer and names
// are still there, then the device's entry and the registration, and the record last, so neither
// list keeps a pointer to freed memory.
uint32_t GlSurfaceRelease(GlSurface* surface) {
    if (--surface->refs)
        return surface->refs;
    GlSurfaceKill(surface);
    if (surface->device)
        surface->device->surfaces.erase(surface);
    GlUnregister(surface);
    delete surface;
    return 0;
}

// Setting a target only records it; this makes GL follow, and GlClear calls it before clearing.
// When the window can be drawn to directly, the framebuffer's attachments are left alone and
// targetsChanged stays set, so they are still brought up to date once the window is no longer
// used.
void GlApplyTargets(GlDevice* device) {
    const GlFns& fn = device->fn;
    if (GlWindowUsable(device)) {
        GlBackToWindow(device);
        GlBindWindow(device, true);
        return;
    }
    if (device->renderTarget == device->backBuffer || device->depthStencil == device->autoDepth)
        GlBackToObjects(device);
    GlBindWindow(device, false);
    // Attachments belong to the framebuffer object and survive binding something else, so they are
    // only redone after a change.
    if (!device->targetsChanged)
        return;
    device->targetsChanged = false;
    GlSurface* target = device->renderTarget;
    GLuint texture = target && !target->dead ? target->texture : 0;
    fn.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // Without a colour target the draw buffer must be none, as a draw buffer naming an empty
    // attachment can make the framebuffer incomplete. Depth alone can then still be drawn.
    fn.DrawBuffer(texture ? GL_COLOR_ATTACHMENT0 : GL_NONE);
    GlSurface* depth = device->depthStencil;
    GLuint buffer = depth && !depth->dead ? depth->renderbuffer : 0;
    bool stencil = buffer && depth->format->stencil;
    // Depth and stencil are both detached first. Going from D24S8 to D16 sets only the depth
    // attachment, and the old buffer would otherwise stay on as stencil beside it.
    fn.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    fn.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                               GL_RENDERBUFFER, buffer);
}

// The two unnamed parameters are accepted and ignored. Passing false for depth refuses D24S8 and
// D16.
D3d9Result GlCreateRenderTarget(D3d9Device* device, uint32_t width, uint32_t height, uint32_t format,
                                uint32_t multiSample, uint32_t, uint32_t, D3d9Surface** out) {
    return MakeTarget(device, width, height, format, multiSample, false, out);
}

// The counterpart of GlCreateRenderTarget: only the table's depth formats are accepted here.
D3d9Result GlCreateDepthStencilSurface(D3d9Device* device, uint32_t width, uint32_t height, uint32_t format,
                                       uint32_t multiSample, uint32_t, uint32_t, D3d9Surface** out) {
    return MakeTarget(device, width, height, format, multiSample, true, out);
}

D3d9Result GlCreateOffscreenPlainSurface(D3d9Device* device, uint32_t width, uint32_t height, uint32_t format,
                                         uint32_t pool, D3d9Surface** out) {
    GlDevice* dev = GlDeviceOf(device);
    if (out)
        *out = nullptr;
    const GlFormat* gl = GlFormatOf(format);
    // Only the two memory pools are taken, so the result always has bytes of its own and can be
    // locked, and a failure is reported as a lack of memory, not of video memory.
    if (!dev || !out || !gl || gl->depth || (pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH))
        return D3DERR_INVALIDCALL;
    GlSurface* surface = GlSurfaceMake(dev, format, pool, 0, width, height);
    if (!surface)
        return E_OUTOFMEMORY;
    *out = reinterpret_cast<D3d9Surface*>(surface);
    return D3D_OK;
}

D3d9Result GlGetRenderTargetData(D3d9Device* device, D3d9Surface* renderTarget, D3d9Surface* dest) {
    GlDevice* dev = GlDeviceOf(device);
    GlSurface* from = GlSurfaceOf(renderTarget);
    GlSurface* to = GlSurfaceOf(dest);
    // Another device's surface names nothing in this context.
    if (!dev || !from || !to || from->device != dev || to->device != dev)
        return D3DERR_INVALIDCALL;
    if (dev->lost)
        return D3DERR_DEVICELOST;
    // The formats are compared by table row, and there is no scaling or conversion: both surfaces
    // must match exactly. The destination must not be locked, since the program could be using the
    // very bytes that are written here.
    if (!ColourTarget(from) || from->dead || to->pool != D3DPOOL_SYSTEMMEM || to->dead || to->locked ||
        from->format != to->format || from->width != to->width || from->height != to->height ||
        !GlMakeCurrent(dev))
        return D3DERR_INVALIDCALL;
    // The read below takes the back buffer's texture, so GlBackToObjects has to run before it.
    if (from == dev->backBuffer)
        GlBackToObjects(dev);
    const GlFns& fn = dev->fn;
    fn.BindFramebuffer(GL_READ_FRAMEBUFFER, dev->readFramebuffer);
    fn.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, from->texture, 0);
    fn.ReadBuffer(GL_COLOR_ATTACHMENT0);
    fn.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL counts the row length in pixels. For 5 pixels of R5G6B5 the pitch of 12 gives 12 / 2 = 6,
    // and with an alignment of 1 GL steps exactly one pitch per row.
    fn.PixelStorei(GL_PACK_ROW_LENGTH, (GLint)(to->pitch / to->format->bytes));
    fn.ReadPixels(0, 0, (GLsizei)from->width, (GLsizei)from->height, from->format->format, from->format->type,
                  to->memory.data());
    // Pack settings are context state, and a row length left behind would skew later reads of
    // another width.
    fn.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    // An attachment to a framebuffer that is not bound keeps a texture's storage alive after its
    // name is deleted, so it is not left there.
    fn.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    return fn.GetError() == GL_NO_ERROR ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
}

D3d9Result GlStretchRect(D3d9Device* device, D3d9Surface* source, const D3d9Rect* sourceRect, D3d9Surface* dest,
                         const D3d9Rect* destRect, uint32_t filter) {
    GlDevice* dev = GlDeviceOf(device);
    GlSurface* from = GlSurfaceOf(source);
    GlSurface* to = GlSurfaceOf(dest);
    D3d9Rect s, d;
    // RectOf also fills s and d here, with the whole surface for a null rectangle. Unlike
    // GlGetRenderTargetData, formats and sizes may differ, as the blit converts and scales.
    if (!dev || !from || !to || from->device != dev || to->device != dev || !ColourTarget(from) ||
        !ColourTarget(to) || from->dead || to->dead ||
        !RectOf(from, sourceRect, &s) || !RectOf(to, destRect, &d) || !GlMakeCurrent(dev))
        return D3DERR_INVALIDCALL;
    if (dev->lost)
        return D3DERR_DEVICELOST;
    if (from == dev->backBuffer || to == dev->backBuffer)
        GlBackToObjects(dev);
    const GlFns& fn = dev->fn;
    fn.BindFramebuffer(GL_READ_FRAMEBUFFER, dev->readFramebuffer);
    fn.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, from->texture, 0);
    fn.ReadBuffer(GL_COLOR_ATTACHMENT0);
    // The destination gets a framebuffer of its own, so the attachments that GlApplyTargets keeps
    // for drawing are not disturbed.
    fn.BindFramebuffer(GL_DRAW_FRAMEBUFFER, dev->blitFramebuffer);
    fn.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, to->texture, 0);
    fn.DrawBuffer(GL_COLOR_ATTACHMENT0);
    // A blit is clipped by the scissor, and a rectangle left from drawing would cut the copy
    // short.
    fn.Disable(GL_SCISSOR_TEST);
    GlForgetBound(dev);
    // Linear filtering only matters when scaling: 0..64 onto 100..164 is the same size and is
    // copied pixel for pixel with GL_NEAREST.
    bool sameSize = s.right - s.left == d.right - d.left && s.bottom - s.top == d.bottom - d.top;
    fn.BlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, GL_COLOR_BUFFER_BIT,
                       filter == D3DTEXF_LINEAR && !sameSize ? GL_LINEAR : GL_NEAREST);
    fn.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    fn.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    return fn.GetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
}

D3d9Result GlSetRenderTarget(D3d9Device* device, uint32_t index, D3d9Surface* surface) {
    GlDevice* dev = GlDeviceOf(device);
    GlSurface* target = GlSurfaceOf(surface);
    // One target: others may only be cleared.
    if (!dev || (index && surface) || (!index && !target))
        return D3DERR_INVALIDCALL;
    // Clearing a higher index with null succeeds and changes nothing, as no such target is ever
    // kept.
    if (index)
        return D3D_OK;
    if (target->dead || target->device != dev || !(target->usage & D3DUSAGE_RENDERTARGET) || !ColourTarget(target))
        return D3DERR_INVALIDCALL;
    // The device holds its own reference, so the program may release the target while it is set.
    // GL itself is not touched until GlApplyTargets runs.
    GlHold(&dev->renderTarget, target);
    dev->targetsChanged = true;
    ++dev->drawStates;
    // As Direct3D does, a new target brings a viewport over all of it.
    dev->viewport = {0, 0, target->width, target->height, 0.0f, 1.0f};
    return D3D_OK;
}

D3d9Result GlSetDepthStencilSurface(D3d9Device* device, D3d9Surface* surface) {
    GlDevice* dev = GlDeviceOf(device);
    GlSurface* depth = GlSurfaceOf(surface);
    // Null is allowed and means no depth buffer, but a handle that is not null and not a live
    // surface is refused instead of being taken for null.
    if (!dev || (surface && (!depth || depth->dead || depth->device != dev || !depth->format->depth)))
        return D3DERR_INVALIDCALL;
    GlHold(&dev->depthStencil, depth);
    dev->targetsChanged = true;
    ++dev->drawStates;
    return D3D_OK;
}

D3d9Result GlGetDepthStencilSurface(D3d9Device* device, D3d9Surface** out) {
    GlDevice* dev = GlDeviceOf(device);
    if (out)
        *out = nullptr;
    if (!dev || !out)
        return D3DERR_INVALIDCALL;
    if (!dev->depthStencil)
        return D3DERR_NOTFOUND;
    // The caller receives a reference of its own and gives it back through GlReleaseSurface.
    ++dev->depthStencil->refs;
    *out = reinterpret_cast<D3d9Surface*>(dev->depthStencil);
    return D3D_OK;
}

// Clears the viewport of the targets, as Direct3D does.
D3d9Result GlClear(D3d9Device* device, uint32_t flags, uint32_t color, float z, uint32_t stencil) {
    GlDevice* dev = GlDeviceOf(device);
    if (!dev || !GlMakeCurrent(dev))
        return D3DERR_INVALIDCALL;
    GlSurface* depth = dev->depthStencil;
    // All refusals come before any GL state is changed. The stencil test below reads depth->format
    // and relies on this check for a surface being there.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && (!depth || depth->dead))
        return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) && !depth->format->stencil)
        return D3DERR_INVALIDCALL;
    GLbitfield mask = 0;
    const GlFns& fn = dev->fn;
    GlApplyTargets(dev);
    GlForgetBound(dev);
    if ((flags & D3DCLEAR_TARGET) && dev->renderTarget && !dev->renderTarget->dead) {
        mask |= GL_COLOR_BUFFER_BIT;
        // GL clears only through the write masks, so whatever drawing left switched off must be
        // opened first, here as for depth and stencil below.
        fn.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The colour is packed as alpha, red, green, blue from the top byte down: 0x80FF0000 gives
        // red 1.0, green and blue 0 and alpha 128 / 255, about 0.5.
        fn.ClearColor((float)(color >> 16 & 0xFF) / 255.0f, (float)(color >> 8 & 0xFF) / 255.0f,
                      (float)(color & 0xFF) / 255.0f, (float)(color >> 24) / 255.0f);
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        mask |= GL_DEPTH_BUFFER_BIT;
        fn.DepthMask(GL_TRUE);
        fn.ClearDepth(std::clamp(z, 0.0f, 1.0f));
    }
    if (flags & D3DCLEAR_STENCIL) {
        mask |= GL_STENCIL_BUFFER_BIT;
        fn.StencilMask(0xFF);
        fn.ClearStencil((GLint)stencil);
    }
    const D3d9Viewport& v = dev->viewport;
    fn.Enable(GL_SCISSOR_TEST);
    // GL's clear ignores the viewport but obeys the scissor, so the viewport's rectangle is set as
    // one. GlTargetTop converts its vertical position for the target being drawn to.
    fn.Scissor((GLint)v.x, GlTargetTop(dev, v.y, v.height), (GLsizei)v.width, (GLsizei)v.height);
    if (mask)
        fn.Clear(mask);
    fn.Disable(GL_SCISSOR_TEST);
    return fn.GetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
}

uint32_t GlReleaseSurface(D3d9Surface* surface) {
    GlSurface* rec = GlSurfaceOf(surface);
    // An unknown handle gives 0, the same answer as the last release.
    return rec ? GlSurfaceRelease(rec) : 0;
}

D3d9Result GlGetDesc(D3d9Surface* surface, D3d9SurfaceDesc* desc) {
    GlSurface* rec = GlSurfaceOf(surface);
    if (!rec || !desc)
        return D3DERR_INVALIDCALL;
    *desc = {rec->format->d3d, D3DRTYPE_SURFACE, rec->usage, rec->pool, 0, 0, rec->width, rec->height};
    return D3D_OK;
}

// One lock at a time: a second is refused until GlUnlockSurface. The flags are not used here;
// GlLockRect keeps them for texture levels.
D3d9Result GlLockSurface(D3d9Surface* surface, D3d9LockedRect* locked, const D3d9Rect* rect, uint32_t) {
    GlSurface* rec = GlSurfaceOf(surface);
    D3d9Rect r;
    // Only memory of the program's can be locked.
    if (!rec || !locked || rec->memory.empty() || rec->locked || !RectOf(rec, rect, &r))
        return D3DERR_INVALIDCALL;
    rec->locked = true;
    locked->pitch = (int32_t)rec->pitch;
    // With a pitch of 256 and 4 bytes a pixel, a rectangle at left 3, top 2 starts at 2 * 256 + 3
    // * 4 = 524. The pitch returned is still that of the whole surface.
    locked->bits = rec->memory.data() + (size_t)r.top * rec->pitch + (size_t)r.left * rec->format->bytes;
    return D3D_OK;
}

D3d9Result GlUnlockSurface(D3d9Surface* surface) {
    GlSurface* rec = GlSurfaceOf(surface);
    if (!rec || !rec->locked)
        return D3DERR_INVALIDCALL;
    // Nothing is sent to GL from here; for texture levels GlUnlockRect does that after this call.
    rec->locked = false;
    return D3D_OK;
}
