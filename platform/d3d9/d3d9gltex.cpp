// Textures of the OpenGL device: 2D and cube textures with their levels, the
// program's copy of every level (locked whole or in part, sent to GL on
// unlock unless the lock asked otherwise, or by a dirty rectangle), updates
// from system memory, the level of detail as GL's base level, and levels as
// surfaces. Each Direct3D format lives in a GL format whose swizzle samples
// as Direct3D samples it.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/d3d9glint.h"

namespace {

constexpr GLenum GL_S3TC_DXT1 = 0x83F1;  // the S3TC formats of GL's extension
constexpr GLenum GL_S3TC_DXT3 = 0x83F2;
constexpr GLenum GL_S3TC_DXT5 = 0x83F3;

struct GlTexFormat {
    GlFormat surface;  // what a level describes itself as, for texture-only formats
    // Goes unchanged to GL_TEXTURE_SWIZZLE_RGBA: which stored channel, or constant, the shader
    // sees as red, green, blue and alpha. A8L8 is stored as two channels, and {R, R, R, G} samples
    // it as luminance three times and then alpha.
    GLint swizzle[4];
    // Zero for formats laid out by pixel, so it also serves as the test for block formats.
    uint32_t blockBytes;  // block formats: bytes of a 4 x 4 block
    bool widenAl44;       // "A4L4" bytes are widened to two channels
};

constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, ONE = GL_ONE, ZERO = GL_ZERO;

// The bytes per pixel describe the program's copy, not GL's storage: A4L4 has 1 although GL keeps
// two channels. Block formats have 0 there and no pixel format or type, as compressed uploads take
// neither. DXT2 and DXT3 share one GL format, as do DXT4 and DXT5.
const GlTexFormat s_texFormats[] = {
    {{D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, false, false}, {R, G, B, A}, 0, false},
    {{D3DFMT_X8R8G8B8, GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, false, false}, {R, G, B, ONE}, 0, false},
    {{D3DFMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, false, false}, {R, G, B, A}, 0, false},
    {{D3DFMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false, false}, {R, G, B, A}, 0, false},
    {{D3DFMT_X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false, false}, {R, G, B, ONE}, 0, false},
    {{D3DFMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, false, false}, {R, G, B, ONE}, 0, false},
    {{D3DFMT_R8G8B8, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, 3, false, false}, {R, G, B, ONE}, 0, false},
    {{D3DFMT_R32F, GL_R32F, GL_RED, GL_FLOAT, 4, false, false}, {R, ONE, ONE, ONE}, 0, false},
    {{D3DFMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, false, false}, {R, R, R, G}, 0, false},
    {{D3DFMT_A4L4, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 1, false, false}, {R, R, R, G}, 0, true},
    {{D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, false}, {R, R, R, ONE}, 0, false},
    {{D3DFMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, false}, {ZERO, ZERO, ZERO, R}, 0, false},
    {{D3DFMT_V8U8, GL_RG8_SNORM, GL_RG, GL_BYTE, 2, false, false}, {R, G, ONE, ONE}, 0, false},
    {{D3DFMT_DXT1, GL_S3TC_DXT1, 0, 0, 0, false, false}, {R, G, B, A}, 8, false},
    {{D3DFMT_DXT2, GL_S3TC_DXT3, 0, 0, 0, false, false}, {R, G, B, A}, 16, false},
    {{D3DFMT_DXT3, GL_S3TC_DXT3, 0, 0, 0, false, false}, {R, G, B, A}, 16, false},
    {{D3DFMT_DXT4, GL_S3TC_DXT5, 0, 0, 0, false, false}, {R, G, B, A}, 16, false},
    {{D3DFMT_DXT5, GL_S3TC_DXT5, 0, 0, 0, false, false}, {R, G, B, A}, 16, false},
};

// Null only matters in Make, which refuses such formats. The other callers pass the format of an
// existing texture, which was found here once already.
const GlTexFormat* TexFormatOf(uint32_t d3d) {
    for (const GlTexFormat& format : s_texFormats) {
        if (format.surface.d3d == d3d)
            return &format;
    }
    return nullptr;
}

// Levels share the surfaces' format records where there are any, so that
// copies between targets and levels find one format.
const GlFormat* LevelFormat(const GlTexFormat* format) {
    // GlGetRenderTargetData compares the records by address, so a second record for the same
    // format would make it refuse a level. Formats such as L8 or DXT1 have no row among the
    // surfaces and use the one in this table.
    const GlFormat* surface = GlFormatOf(format->surface.d3d);
    return surface ? surface : &format->surface;
}

// An edge never drops below one: for 16 x 4, level 3 is 2 x 1.
uint32_t LevelEdge(uint32_t edge, uint32_t level) {
    return std::max(edge >> level, 1u);
}

// The OR of both edges has the same highest bit as the larger one. For 256 x 64 it is 320, which
// needs nine shifts to reach zero, so there are nine levels, 256 down to 1.
uint32_t FullLevels(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    while ((width | height) >> levels)
        ++levels;
    return levels;
}

// Rows of a level, its pitch and size as Direct3D lays them out.
void LevelLayout(const GlTexFormat* format, uint32_t width, uint32_t height, uint32_t* pitch, uint32_t* rows) {
    // Blocks are rounded up, so 5 x 5 in DXT1 is two blocks each way: a pitch of 16 and 2 rows,
    // and a 1 x 1 level still takes one block. Otherwise rows is the height, and the pitch is
    // padded to four bytes.
    if (format->blockBytes) {
        *pitch = (width + 3) / 4 * format->blockBytes;
        *rows = (height + 3) / 4;
    } else {
        *pitch = (width * format->surface.bytes + 3) & ~3u;
        *rows = height;
    }
}

GLenum Target(const GlTexture* texture) {
    return texture->cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
}

// Uploads name one face, while binding and parameters use the whole cube through Target. GL's six
// face constants are consecutive and in Direct3D's order: +X, -X, +Y, -Y, +Z, -Z.
GLenum FaceTarget(const GlTexture* texture, uint32_t face) {
    return texture->cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
}

// Textures in the two memory pools never get a GL name. They serve as sources for GlUpdateTexture
// and cannot be set on a stage.
bool InGl(const GlTexture* texture) {
    return texture->pool != D3DPOOL_SYSTEMMEM && texture->pool != D3DPOOL_SCRATCH;
}

D3d9Result Make(D3d9Device* device, bool cube, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                uint32_t format, uint32_t pool, D3d9Texture** out) {
    GlDevice* dev = GlDeviceOf(device);
    if (out)
        *out = nullptr;
    const GlTexFormat* texFormat = TexFormatOf(format);
    bool target = usage & D3DUSAGE_RENDERTARGET;
    if (!dev || !out || !texFormat || !width || !height || (cube && width != height) || !GlMakeCurrent(dev))
        return D3DERR_INVALIDCALL;
    // A target must be in the default pool and have a row in the surfaces' table, since its levels
    // are used as surfaces for drawing and copying.
    if (target && (pool != D3DPOOL_DEFAULT || !GlFormatOf(format) || texFormat->blockBytes))
        return D3DERR_INVALIDCALL;
    uint32_t full = FullLevels(width, height);
    // Zero asks for the full chain, and a larger number than that is cut to it: 64 x 64 has 7
    // levels, whether 0 or 10 is asked for.
    levels = levels && levels < full ? levels : full;
    auto* texture = new GlTexture(dev, cube, format, pool, usage, width, height, levels);
    const GlFns& fn = dev->fn;
    if (InGl(texture)) {
        GlForgetBound(dev);
        fn.GenTextures(1, &texture->name);
        fn.BindTexture(Target(texture), texture->name);
        fn.TexParameteri(Target(texture), GL_TEXTURE_BASE_LEVEL, 0);
        // With fewer levels than the full chain, GL would treat the texture as incomplete for
        // mipmapped sampling unless told where the chain ends.
        fn.TexParameteri(Target(texture), GL_TEXTURE_MAX_LEVEL, (GLint)levels - 1);
        fn.TexParameteriv(Target(texture), GL_TEXTURE_SWIZZLE_RGBA, texFormat->swizzle);
    }
    uint32_t faces = cube ? 6 : 1;
    const GlFormat* levelFormat = LevelFormat(texFormat);
    // LevelOf computes its index from this order, all levels of one face before the next, so the
    // two must change together.
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < levels; ++level) {
            uint32_t w = LevelEdge(width, level), h = LevelEdge(height, level);
            auto* surface = new GlSurface(dev, levelFormat, pool, usage, w, h);
            // Marks the GL name as borrowed, which keeps GlSurfaceKill from deleting the texture
            // along with one level.
            surface->container = texture;
            surface->face = face;
            surface->level = level;
            surface->texture = texture->name;
            // Targets get no program copy. Their empty memory is what makes GlLockSurface refuse
            // them.
            if (!target) {
                uint32_t rows;
                LevelLayout(texFormat, w, h, &surface->pitch, &rows);
                surface->memory.assign((size_t)surface->pitch * rows, 0);
            }
            dev->surfaces.insert(surface);
            GlRegister(surface);
            texture->surfaces.push_back(surface);
        }
    }
    // Registration has to come before the error path below, because GlReleaseTexture looks the
    // handle up and would do nothing for an unknown one.
    GlRegister(texture);
    dev->textures.insert(texture);
    // Every level exists in GL from the start, cleared.
    if (InGl(texture)) {
        for (uint32_t face = 0; face < faces; ++face) {
            for (uint32_t level = 0; level < levels; ++level)
                GlTextureUpload(texture, face, level);
        }
    }
    // One check covers the creation and every upload. The ordinary release then takes down the
    // levels, the GL name and both lists.
    if (fn.GetError() != GL_NO_ERROR) {
        GlReleaseTexture(reinterpret_cast<D3d9Texture*>(texture));
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = reinterpret_cast<D3d9Texture*>(texture);
    return D3D_OK;
}

GlSurface* LevelOf(GlTexture* texture, uint32_t face, uint32_t level) {
    uint32_t faces = texture->cube ? 6 : 1;
    if (face >= faces || level >= texture->levels)
        return nullptr;
    // In a cube with 7 levels, face 2, level 3 is entry 2 * 7 + 3 = 17. The check above keeps the
    // index inside the vector, and callers get null for anything else.
    return texture->surfaces[(size_t)face * texture->levels + level];
}

}  // namespace

GlTexture* GlTextureOf(D3d9Texture* texture) {
    return GlIsLive(texture, GL_KIND_TEXTURE) ? reinterpret_cast<GlTexture*>(texture) : nullptr;
}

// Sends one whole level from the program's copy, specifying its image anew. It returns quietly for
// a texture without a GL name, so callers need not ask about the pool, and likewise for a dead
// one.
void GlTextureUpload(GlTexture* texture, uint32_t face, uint32_t level) {
    GlDevice* device = texture->device;
    GlSurface* surface = LevelOf(texture, face, level);
    if (!device || !surface || !texture->name || texture->dead || !GlMakeCurrent(device))
        return;
    const GlTexFormat* format = TexFormatOf(texture->format);
    const GlFns& fn = device->fn;
    GlForgetBound(device);
    fn.BindTexture(Target(texture), texture->name);
    // Matches the padding of LevelLayout: 5 pixels of R8G8B8 are 15 bytes in a pitch of 16, and GL
    // steps to the same next multiple of four.
    fn.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    fn.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    GLenum target = FaceTarget(texture, face);
    GLsizei w = (GLsizei)surface->width, h = (GLsizei)surface->height;
    // A target normally has no bytes; for formats laid out by pixel GL takes the null pointer as a
    // request for storage alone.
    const uint8_t* bytes = surface->memory.empty() ? nullptr : surface->memory.data();
    if (format->blockBytes) {
        uint32_t pitch, rows;
        LevelLayout(format, surface->width, surface->height, &pitch, &rows);
        std::vector<uint8_t> zero;
        if (!bytes) {
            zero.assign((size_t)pitch * rows, 0);
            bytes = zero.data();
        }
        // GL requires the byte count to be exactly that of the blocks for this size, hence the
        // pitch and rows come from LevelLayout.
        fn.CompressedTexImage2D(target, (GLint)level, format->surface.internal, w, h, 0, (GLsizei)(pitch * rows), bytes);
        return;
    }
    if (format->widenAl44 && bytes) {
        // Luminance in the low nibble, alpha in the high one.
        std::vector<uint8_t> wide((size_t)((w * 2 + 3) & ~3) * h);
        // The widened rows need their own padding for the alignment of 4: 3 pixels are 6 bytes in
        // a row of 8, while their source row is 3 bytes in a pitch of 4.
        uint32_t widePitch = (uint32_t)(w * 2 + 3) & ~3u;
        for (GLsizei y = 0; y < h; ++y) {
            for (GLsizei x = 0; x < w; ++x) {
                uint8_t v = bytes[(size_t)y * surface->pitch + x];
                // Multiplying by 17 spreads 0..15 evenly over 0..255. The byte 0xA3 becomes
                // luminance 3 * 17 = 51 and alpha 10 * 17 = 170.
                wide[(size_t)y * widePitch + 2 * x] = (uint8_t)((v & 0xF) * 17);
                wide[(size_t)y * widePitch + 2 * x + 1] = (uint8_t)((v >> 4) * 17);
            }
        }
        fn.TexImage2D(target, (GLint)level, (GLint)format->surface.internal, w, h, 0, GL_RG, GL_UNSIGNED_BYTE,
                      wide.data());
        return;
    }
    fn.TexImage2D(target, (GLint)level, (GLint)format->surface.internal, w, h, 0, format->surface.format,
                  format->surface.type, bytes);
}

// Ends the texture's life in GL but keeps the record and its level records, since the program may
// still hold handles to them. GlReleaseTexture runs it before deleting.
void GlTextureKill(GlTexture* texture) {
    GlDevice* device = texture->device;
    if (device && texture->name && GlMakeCurrent(device)) {
        GlForgetBound(device);
        device->fn.DeleteTextures(1, &texture->name);
    }
    texture->name = 0;
    texture->dead = true;
    for (GlSurface* surface : texture->surfaces) {
        // The name was only borrowed and is already gone, so it is cleared first. GlSurfaceKill
        // then just frees the level's memory and marks it dead.
        surface->texture = 0;
        GlSurfaceKill(surface);
    }
    if (device) {
        // The stages hold plain pointers without a reference, so each one that points here must be
        // emptied before the record can be deleted.
        for (GlTexture*& bound : device->states.textures) {
            if (bound == texture) {
                bound = nullptr;
                ++device->fragmentStates;
            }
        }
    }
}

D3d9Result GlCreateTexture(D3d9Device* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                           uint32_t format, uint32_t pool, D3d9Texture** out) {
    return Make(device, false, width, height, levels, usage, format, pool, out);
}

// One edge serves as width and height, which meets Make's demand for square faces.
D3d9Result GlCreateCubeTexture(D3d9Device* device, uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                               uint32_t pool, D3d9Texture** out) {
    return Make(device, true, edge, edge, levels, usage, format, pool, out);
}

// System memory into a texture of the same shape: every level is copied and
// sent.
D3d9Result GlUpdateTexture(D3d9Device* device, D3d9Texture* source, D3d9Texture* dest) {
    GlDevice* dev = GlDeviceOf(device);
    GlTexture* from = GlTextureOf(source);
    GlTexture* to = GlTextureOf(dest);
    // With equal format, kind and size, level n has the same layout on both sides, so the bytes
    // can be copied without conversion.
    if (!dev || !from || !to || from->pool != D3DPOOL_SYSTEMMEM || !InGl(to) || from->format != to->format ||
        from->cube != to->cube || from->width != to->width || from->height != to->height || to->dead)
        return D3DERR_INVALIDCALL;
    uint32_t faces = to->cube ? 6 : 1;
    // Level counts may differ; the levels both have are copied, from the largest down.
    uint32_t levels = std::min(from->levels, to->levels);
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < levels; ++level) {
            GlSurface* a = LevelOf(from, face, level);
            GlSurface* b = LevelOf(to, face, level);
            // A target keeps the bytes only while they are sent.
            b->memory = a->memory;
            GlTextureUpload(to, face, level);
            // Giving the bytes back also restores the empty memory by which GlLockSurface refuses
            // targets.
            if (to->usage & D3DUSAGE_RENDERTARGET)
                std::vector<uint8_t>().swap(b->memory);
        }
    }
    return D3D_OK;
}

D3d9Result GlSetTexture(D3d9Device* device, uint32_t stage, D3d9Texture* texture) {
    GlDevice* dev = GlDeviceOf(device);
    GlTexture* rec = GlTextureOf(texture);
    // Another device's texture: its name means nothing in this context, and
    // its release would not reach this device's bindings.
    if (!dev || stage >= 16 || (texture && (!rec || rec->dead || !InGl(rec) || rec->device != dev)))
        return D3DERR_INVALIDCALL;
    // A stage below 16 but not below GL_STAGES is accepted without effect. Setting the texture
    // that is already there leaves the counter alone, so it does not count as a change.
    if (stage < GL_STAGES && dev->states.textures[stage] != rec) {
        // No reference is taken: a texture released while set vanishes from the stage through
        // GlTextureKill. Null empties the stage.
        dev->states.textures[stage] = rec;
        ++dev->fragmentStates;
    }
    return D3D_OK;
}

uint32_t GlReleaseTexture(D3d9Texture* texture) {
    GlTexture* rec = GlTextureOf(texture);
    if (!rec)
        return 0;
    if (--rec->refs)
        return rec->refs;
    // Must come before the loop: it clears the levels' borrowed names. Once container is null,
    // GlSurfaceKill would take a name still there for the level's own and delete it.
    GlTextureKill(rec);
    for (GlSurface* surface : rec->surfaces) {
        // A level the program got from GlGetSurfaceLevel outlives this release as a dead surface,
        // so it must not keep a pointer to the deleted texture. The others lose their last
        // reference here.
        surface->container = nullptr;
        GlSurfaceRelease(surface);
    }
    if (rec->device)
        rec->device->textures.erase(rec);
    GlUnregister(rec);
    delete rec;
    return 0;
}

uint32_t GlGetLevelCount(D3d9Texture* texture) {
    GlTexture* rec = GlTextureOf(texture);
    return rec ? rec->levels : 0;
}

D3d9Result GlGetLevelDesc(D3d9Texture* texture, uint32_t level, D3d9SurfaceDesc* desc) {
    GlTexture* rec = GlTextureOf(texture);
    // Face 0 stands for all, as the faces of a cube have the same sizes.
    GlSurface* surface = rec ? LevelOf(rec, 0, level) : nullptr;
    if (!surface || !desc)
        return D3DERR_INVALIDCALL;
    *desc = {rec->format, D3DRTYPE_SURFACE, rec->usage, rec->pool, 0, 0, surface->width, surface->height};
    return D3D_OK;
}

D3d9Result GlGetSurfaceLevel(D3d9Texture* texture, uint32_t face, uint32_t level, D3d9Surface** out) {
    GlTexture* rec = GlTextureOf(texture);
    if (out)
        *out = nullptr;
    GlSurface* surface = rec ? LevelOf(rec, face, level) : nullptr;
    if (!surface || !out)
        return D3DERR_INVALIDCALL;
    // The reference is on the level alone and does not keep the texture alive. Once the texture is
    // gone the surface is dead, though it still has to be released.
    ++surface->refs;
    *out = reinterpret_cast<D3d9Surface*>(surface);
    return D3D_OK;
}

D3d9Result GlLockRect(D3d9Texture* texture, uint32_t face, uint32_t level, D3d9LockedRect* locked,
                      const D3d9Rect* rect, uint32_t flags) {
    GlTexture* rec = GlTextureOf(texture);
    GlSurface* surface = rec ? LevelOf(rec, face, level) : nullptr;
    if (!surface || rec->dead)
        return D3DERR_INVALIDCALL;
    // Block formats lock whole blocks.
    const GlTexFormat* format = TexFormatOf(rec->format);
    // The OR has a low bit set if either edge is not a multiple of 4: left 8 and top 6 give 14,
    // and 14 & 3 is 2, so the lock is refused.
    if (rect && format->blockBytes && ((rect->left | rect->top) & 3))
        return D3DERR_INVALIDCALL;
    D3d9Result result = GlLockSurface(reinterpret_cast<D3d9Surface*>(surface), locked, rect, flags);
    // GlLockSurface counts in pixels, which does not fit blocks, so the address is worked out
    // again. For DXT5, 64 wide, the pitch is 256, and left 8, top 4 starts at 1 * 256 + 2 * 16 =
    // 288.
    if (result == D3D_OK && format->blockBytes && rect) {
        locked->bits = surface->memory.data() + (size_t)(rect->top / 4) * surface->pitch +
                       (size_t)(rect->left / 4) * format->blockBytes;
    }
    // Stored only on success, so a refused second lock does not alter the flags the running lock
    // will be judged by at unlock.
    if (result == D3D_OK)
        surface->lockFlags = flags;
    return result;
}

D3d9Result GlUnlockRect(D3d9Texture* texture, uint32_t face, uint32_t level) {
    GlTexture* rec = GlTextureOf(texture);
    GlSurface* surface = rec ? LevelOf(rec, face, level) : nullptr;
    if (!surface)
        return D3DERR_INVALIDCALL;
    D3d9Result result = GlUnlockSurface(reinterpret_cast<D3d9Surface*>(surface));
    // A read-only lock changed nothing. After one with D3DLOCK_NO_DIRTY_UPDATE GL keeps the old
    // image until something sends the level, such as GlAddDirtyRect. For textures in system memory
    // the upload returns at once.
    if (result == D3D_OK && !(surface->lockFlags & (D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE)))
        GlTextureUpload(rec, face, level);
    return result;
}

// The whole of every level is sent: the rectangle is where the bytes
// changed, and whole levels are what GL takes most simply.
D3d9Result GlAddDirtyRect(D3d9Texture* texture, const D3d9Rect*) {
    GlTexture* rec = GlTextureOf(texture);
    if (!rec || rec->dead)
        return D3DERR_INVALIDCALL;
    uint32_t faces = rec->cube ? 6 : 1;
    // Every level is sent from the program's copy, including changes held back by
    // D3DLOCK_NO_DIRTY_UPDATE.
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < rec->levels; ++level)
            GlTextureUpload(rec, face, level);
    }
    return D3D_OK;
}

uint32_t GlSetLod(D3d9Texture* texture, uint32_t lod) {
    GlTexture* rec = GlTextureOf(texture);
    if (!rec || rec->pool != D3DPOOL_MANAGED)
        return 0;
    uint32_t old = rec->lod;
    // Make gives each texture at least one level, so the subtraction cannot wrap. With 7 levels, a
    // request for 9 becomes 6, the smallest.
    rec->lod = std::min(lod, rec->levels - 1);
    if (rec->name && rec->device && GlMakeCurrent(rec->device)) {
        GlForgetBound(rec->device);
        rec->device->fn.BindTexture(Target(rec), rec->name);
        // GL_TEXTURE_MAX_LEVEL stays at the last level, so sampling uses the levels from lod to
        // the end. The larger ones remain in GL, and a lower value brings them back without an
        // upload.
        rec->device->fn.TexParameteri(Target(rec), GL_TEXTURE_BASE_LEVEL, (GLint)rec->lod);
    }
    return old;
}
