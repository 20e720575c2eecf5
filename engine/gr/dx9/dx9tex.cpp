// Textures on the device: one object per texture of the core, made on first
// use in the first format the device takes, filled level by level through
// the core's copies, bound to stages, updated by rectangles, recreated after
// a reset, and reduced in detail each frame to fit the video memory budget.
#include <algorithm>
#include <cstring>

#include "base/rtl/log.h"
#include "engine/gr/dx9/dx9int.h"

namespace {

// Compat flags read here.
constexpr uint32_t COMPAT_NO_16BIT_TARGETS = 0x4;  // 16-bit targets only on a 16-bit back buffer
constexpr uint32_t COMPAT_NO_TEXTURE_TARGETS = 0x1000;
constexpr uint32_t COMPAT_NO_32BIT_TEXTURES = 0x8000;
constexpr uint32_t COMPAT_REFUSE_DXT1 = 0x200000;

// Device caps bits this part adds.
constexpr uint32_t DX_CAPS_TEXTURE_TARGETS = 0x80000;
constexpr uint32_t DX_CAPS_TEXTURE_TARGETS_ALPHA = 0x100000;

constexpr uint32_t GR_FORMAT_DXT1 = 15;
constexpr uint32_t DX_TEXTURE_VOLUME = 1;
constexpr uint32_t DX_PLACEHOLDER_EDGE = 4;
constexpr uint32_t DX_BUDGET_MARGIN = 1048576;
constexpr uint32_t DX_BUDGET_RAISE_LIMIT = 4;
constexpr uint32_t DX_BUDGET_RETURN_FRAMES = 600;
constexpr uint32_t DX_CUBE_FACES = 6;

struct FormatRow {
    uint32_t d3d;
    bool alpha;
};

// By pixel format of the image library.
constexpr FormatRow s_formats[DX_PIXEL_FORMATS] = {
    {D3DFMT_A8R8G8B8, true},  {D3DFMT_X8R8G8B8, false}, {D3DFMT_A4R4G4B4, true}, {D3DFMT_A1R5G5B5, true},
    {D3DFMT_R8G8B8, false},   {D3DFMT_R5G6B5, false},   {D3DFMT_X1R5G5B5, false}, {D3DFMT_R32F, false},
    {D3DFMT_A8L8, true},      {D3DFMT_A4L4, true},      {D3DFMT_UNKNOWN, false},  {D3DFMT_L8, false},
    {D3DFMT_A8, true},        {D3DFMT_UNKNOWN, false},  {D3DFMT_V8U8, false},     {D3DFMT_DXT1, true},
    {D3DFMT_DXT2, true},      {D3DFMT_DXT3, true},      {D3DFMT_DXT4, true},      {D3DFMT_DXT5, true},
    {D3DFMT_UNKNOWN, true},   {D3DFMT_DXT5, false},     {D3DFMT_DXT5, false},
};

bool Is16BitTarget(uint32_t d3d) {
    return DxFormatBitsPerPixel(d3d) == 16;
}

bool Is16BitBackBuffer(uint32_t d3d) {
    return d3d == D3DFMT_R5G6B5 || d3d == D3DFMT_X1R5G5B5 || d3d == D3DFMT_A1R5G5B5 || d3d == D3DFMT_A4R4G4B4 ||
           d3d == D3DFMT_X4R4G4B4;
}

bool IsRenderTarget(const DxTexture* texture) {
    return texture->flags & DDI_TEXTURE_RENDER_TARGET;
}

void GrowArray(DxContext* context, uint32_t count) {
    uint32_t old = context->texArray.Count();
    if (old >= count)
        return;
    context->texArray.SetCount(count);
    for (uint32_t i = old; i < count; ++i)
        context->texArray[i] = nullptr;
}

void ReleaseD3d(D3d9Texture** texture) {
    if (*texture) {
        DxApi().releaseTexture(*texture);
        *texture = nullptr;
    }
}

void Destroy(DxTexture* texture) {
    DxContext* context = texture->m_context;
    ASSERTMSG(texture->m_textureId < context->texArray.Count() && texture == context->texArray[texture->m_textureId],
              "this == m_context->texArray[m_textureId]");
    context->texArray[texture->m_textureId] = nullptr;
    if (texture->lod > context->texGlobalLod)
        --context->texReducedCount;
    ReleaseD3d(&texture->texture);
    ReleaseD3d(&texture->m_bufferStaging);
    context->texList.Unlink(texture);
    delete texture;
}

// The first candidate the device takes, or none.
uint32_t ChooseFormat(DxContext* context, const DxTexture* texture, uint32_t* bitsPerPixel) {
    const DdiUpcalls& up = context->upcalls;
    uint32_t backFormat = context->displayMode.format;
    uint32_t mask = IsRenderTarget(texture) ? context->texSupportedRenderTargets : context->texSupported;
    uint32_t format = DX_PIXEL_FORMATS, bits = 0;
    for (uint32_t n = 0; up.textureGetFormat(texture->m_textureId, n, &format, &bits); ++n) {
        if (format >= DX_PIXEL_FORMATS)
            continue;
        if (format == GR_FORMAT_DXT1 && (texture->flags & DX_TEXTURE_NO_DXT1) &&
            (context->adapter.compatFlags & COMPAT_REFUSE_DXT1))
            continue;
        if (IsRenderTarget(texture) && (context->adapter.compatFlags & COMPAT_NO_16BIT_TARGETS) &&
            Is16BitTarget(s_formats[format].d3d) && !Is16BitBackBuffer(backFormat))
            continue;
        if (!(mask & (1u << format)))
            continue;
        *bitsPerPixel = bits;
        return format;
    }
    *bitsPerPixel = 0;
    return DX_PIXEL_FORMATS;
}

D3d9Result MakeD3d(DxContext* context, DxTexture* texture, uint32_t d3dFormat, uint32_t levels, uint32_t usage) {
    const D3d9Api& api = DxApi();
    if (texture->m_type == DDI_TEXTURE_CUBE)
        return api.createCubeTexture(context->device, texture->width, levels, usage, d3dFormat, texture->pool,
                                     &texture->texture);
    return api.createTexture(context->device, texture->width, texture->height, levels, usage, d3dFormat,
                             texture->pool, &texture->texture);
}

// Copies every level (and face) from the core into the texture.
void Fill(DxContext* context, DxTexture* texture) {
    const D3d9Api& api = DxApi();
    const DdiUpcalls& up = context->upcalls;
    D3d9Texture* target = texture->m_bufferStaging ? texture->m_bufferStaging : texture->texture;
    uint32_t faces = texture->m_type == DDI_TEXTURE_CUBE ? DX_CUBE_FACES : 1;
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < texture->levelCount; ++level) {
            D3d9LockedRect locked = {};
            if (D3d9Failed(api.lockRect(target, face, level, &locked, nullptr, 0)))
                continue;
            if (texture->m_type == DDI_TEXTURE_CUBE) {
                // A core without cube textures leaves the faces as they are.
                if (up.textureCubeBlt)
                    up.textureCubeBlt(texture->m_textureId, face, locked.bits, texture->m_format,
                                      (uint32_t)locked.pitch, level);
            } else {
                up.textureBlt(texture->m_textureId, locked.bits, texture->m_format, (uint32_t)locked.pitch, level);
            }
            api.unlockRect(target, face, level);
        }
    }
    if (texture->m_bufferStaging) {
        DX_CHECK(api.updateTexture(context->device, texture->m_bufferStaging, texture->texture));
        ReleaseD3d(&texture->m_bufferStaging);
    }
    if ((texture->flags & DDI_TEXTURE_TRANSFER_DEVICE) && up.textureDiscardBits)
        up.textureDiscardBits(texture->m_textureId);
}

bool Used(const DxContext* context, const DxTexture* texture) {
    return texture->frameStamp == context->frameIndex;
}

// Marks the texture used by this frame; the first use adds its bytes.
void Touch(DxContext* context, DxTexture* texture, float distance) {
    if (Used(context, texture)) {
        texture->distance = std::min(texture->distance, distance);
    } else {
        texture->frameStamp = context->frameIndex;
        context->frameResourceBytes += (uint32_t)std::min<uint64_t>(texture->bytes, 0xFFFFFFFFu - context->frameResourceBytes);
        texture->distance = distance;
    }
    context->texList.Unlink(texture);
    context->texList.LinkTail(texture);
}

bool Budgeted(const DxTexture* texture) {
    return texture->pool == D3DPOOL_MANAGED && !(texture->flags & (DX_TEXTURE_NEVER_REDUCED | DX_TEXTURE_NO_BUDGET));
}

// Reused each frame.
TArray<DxTexture*> s_budgetTextures;

}  // namespace

// ---------------------------------------------------------------------------
// Formats

uint32_t DxTexFormatOf(uint32_t format) {
    return format < DX_PIXEL_FORMATS ? s_formats[format].d3d : D3DFMT_UNKNOWN;
}

bool DxTexFormatHasAlpha(uint32_t format) {
    return format < DX_PIXEL_FORMATS && s_formats[format].alpha;
}

uint64_t DxTextureBytes(const DxTexture* texture, uint32_t lod) {
    uint32_t s = texture->levelCount <= 1 ? 0 : std::min(lod, 31u);
    uint64_t bytes = (uint64_t)std::max(texture->height >> s, 1u) * texture->bitsPerPixel *
                     std::max(texture->width >> s, 1u) / 8;
    if (texture->levelCount >= 2)
        bytes = bytes * 4 / 3;
    return bytes;
}

void DxTexQueryFormats(DxContext* context) {
    const D3d9Api& api = DxApi();
    D3d9Object* d3d = DxGetDirect3D();
    ASSERTMSG(d3d, "d3d");
    D3d9Surface* depth = nullptr;
    DX_CHECK(api.getDepthStencilSurface(context->device, &depth));
    ASSERTMSG(depth, "depthBuffer");
    D3d9SurfaceDesc depthDesc = {};
    DX_CHECK(api.getDesc(depth, &depthDesc));
    api.releaseSurface(depth);
    context->adapter.devCaps &= ~(DX_CAPS_TEXTURE_TARGETS | DX_CAPS_TEXTURE_TARGETS_ALPHA);
    context->texSupported = 0;
    context->texSupportedRenderTargets = 0;
    D3d9DisplayMode mode = {};
    DX_CHECK(api.getDisplayMode(context->device, 0, &mode));

    const DxAdapter& adapter = context->adapter;
    for (uint32_t format = 0; format < DX_PIXEL_FORMATS; ++format) {
        uint32_t d3dFormat = s_formats[format].d3d;
        if (d3dFormat == D3DFMT_UNKNOWN)
            continue;
        if ((adapter.compatFlags & COMPAT_NO_32BIT_TEXTURES) && (format == 0 || format == 1 || format == 4))
            continue;
        D3d9Result result = api.checkDeviceFormat(d3d, adapter.ordinal, adapter.deviceType, mode.format, 0,
                                                  D3DRTYPE_TEXTURE, d3dFormat);
        ASSERTMSG(result == D3D_OK || result == D3DERR_NOTAVAILABLE, "(result == D3D_OK) || (result == D3DERR_NOTAVAILABLE)");
        if (result == D3D_OK)
            context->texSupported |= 1u << format;
        if (adapter.compatFlags & COMPAT_NO_TEXTURE_TARGETS)
            continue;
        result = api.checkDeviceFormat(d3d, adapter.ordinal, adapter.deviceType, mode.format, D3DUSAGE_RENDERTARGET,
                                       D3DRTYPE_TEXTURE, d3dFormat);
        ASSERTMSG(result == D3D_OK || result == D3DERR_NOTAVAILABLE, "(result == D3D_OK) || (result == D3DERR_NOTAVAILABLE)");
        if (result != D3D_OK)
            continue;
        result = api.checkDepthStencilMatch(d3d, adapter.ordinal, adapter.deviceType, mode.format, d3dFormat,
                                            depthDesc.format);
        ASSERTMSG(result == D3D_OK || result == D3DERR_NOTAVAILABLE, "(result == D3D_OK) || (result == D3DERR_NOTAVAILABLE)");
        if (result != D3D_OK)
            continue;
        context->texSupportedRenderTargets |= 1u << format;
        context->adapter.devCaps |= DX_CAPS_TEXTURE_TARGETS;
        if (s_formats[format].alpha)
            context->adapter.devCaps |= DX_CAPS_TEXTURE_TARGETS_ALPHA;
    }
}

// ---------------------------------------------------------------------------
// Objects

DxTexture* DxTextureFind(DxContext* context, uint32_t textureId) {
    return textureId < context->texArray.Count() ? context->texArray[textureId] : nullptr;
}

DxTexture* DxTextureCreate(DxContext* context, uint32_t textureId) {
    ASSERT(textureId != DDI_INVALID_ID);
    GrowArray(context, textureId + 1);
    ASSERTMSG(!context->texArray[textureId], "!context->texArray[textureId]");
    const DdiUpcalls& up = context->upcalls;
    const D3d9Api& api = DxApi();

    auto* texture = new DxTexture;
    texture->m_context = context;
    texture->m_textureId = textureId;
    texture->distance = __builtin_inff();
    texture->frameStamp = context->frameIndex;
    texture->m_type = up.textureGetType(textureId);
    if (texture->m_type == DX_TEXTURE_VOLUME)
        FATAL("0");
    Coord2u dims = {};
    up.textureGetInfo(textureId, &dims, &texture->levelCount, &texture->flags);
    texture->width = dims.x;
    texture->height = texture->m_type == DDI_TEXTURE_CUBE ? dims.x : dims.y;
    texture->levelCount = std::max(texture->levelCount, 1u);
    if (texture->m_type == DDI_TEXTURE_CUBE && !(context->adapter.devCaps & DX_CAPS_CUBE_MIP_POINT))
        texture->levelCount = 1;

    // A size the device cannot make is refused here rather than left to the
    // driver: such a texture shows as the placeholder.
    const DxAdapter& adapter = context->adapter;
    uint32_t maxWidth = adapter.maxTextureWidth ? std::min(adapter.maxTextureWidth, DX_TEXTURE_MAX_EDGE) : DX_TEXTURE_MAX_EDGE;
    uint32_t maxHeight = adapter.maxTextureHeight ? std::min(adapter.maxTextureHeight, DX_TEXTURE_MAX_EDGE) : DX_TEXTURE_MAX_EDGE;
    bool sizeOk = texture->width && texture->height && texture->width <= maxWidth && texture->height <= maxHeight;
    if (!sizeOk)
        LogMsg(2, "Texture %u is %u x %u, beyond the device's %u x %u: drawn as a placeholder.", textureId,
               texture->width, texture->height, maxWidth, maxHeight);
    else
        texture->m_format = ChooseFormat(context, texture, &texture->bitsPerPixel);
    if (IsRenderTarget(texture) && texture->m_format != DX_PIXEL_FORMATS &&
        !(context->texSupportedRenderTargets & (1u << texture->m_format))) {
        LogMsg(2, "Format %u, BB format %u, Tex formats 0x%x, Rt formats 0x%x, devCaps 0x%x", texture->m_format,
               context->displayMode.format, context->texSupported, context->texSupportedRenderTargets,
               context->adapter.devCaps);
        FATAL("context->texSupportedRenderTargets & (1 << m_format)");
    }

    uint32_t d3dFormat = DxTexFormatOf(texture->m_format);
    if (d3dFormat != D3DFMT_UNKNOWN) {
        bool target = IsRenderTarget(texture);
        texture->pool = target ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
        uint32_t usage = target ? D3DUSAGE_RENDERTARGET : 0;
        D3d9Result result = MakeD3d(context, texture, d3dFormat, texture->levelCount, usage);
        if (D3d9Failed(result) && target) {
            api.evictManagedResources(context->device);
            if (!context->drawInBatch)
                DxBufferReleaseAll(context);
            result = MakeD3d(context, texture, d3dFormat, texture->levelCount, usage);
        }
        if (D3d9Failed(result))
            texture->texture = nullptr;
    } else {
        // The placeholder: transparent black, written once.
        texture->flags &= ~DDI_TEXTURE_RENDER_TARGET;
        texture->pool = D3DPOOL_MANAGED;
        texture->width = texture->height = DX_PLACEHOLDER_EDGE;
        texture->levelCount = 1;
        texture->bitsPerPixel = 16;
        D3d9Result result = MakeD3d(context, texture, D3DFMT_A4R4G4B4, 1, 0);
        if (D3d9Failed(result)) {
            texture->texture = nullptr;
        } else {
            uint32_t faces = texture->m_type == DDI_TEXTURE_CUBE ? DX_CUBE_FACES : 1;
            for (uint32_t face = 0; face < faces; ++face) {
                D3d9LockedRect locked = {};
                if (D3d9Failed(api.lockRect(texture->texture, face, 0, &locked, nullptr, 0)))
                    continue;
                for (uint32_t y = 0; y < DX_PLACEHOLDER_EDGE; ++y)
                    memset((uint8_t*)locked.bits + (size_t)y * (uint32_t)locked.pitch, 0, DX_PLACEHOLDER_EDGE * 2);
                api.unlockRect(texture->texture, face, 0);
            }
        }
    }

    if (texture->texture) {
        if (context->texGlobalLod && texture->pool == D3DPOOL_MANAGED && !(texture->flags & DX_TEXTURE_NEVER_REDUCED) &&
            (texture->width > DX_PLACEHOLDER_EDGE || texture->height > DX_PLACEHOLDER_EDGE)) {
            uint32_t lod = context->texGlobalLod - ((texture->flags & DX_TEXTURE_LOD_LESS) ? 1 : 0);
            texture->lod = std::min(lod, texture->levelCount - 1);
            api.setLod(texture->texture, texture->lod);
            if (texture->lod > context->texGlobalLod)
                ++context->texReducedCount;
        }
        if (d3dFormat != D3DFMT_UNKNOWN && (texture->pool == D3DPOOL_MANAGED || texture->m_bufferStaging))
            Fill(context, texture);
    }

    texture->bytes = DxTextureBytes(texture, texture->lod);
    context->texArray[textureId] = texture;
    context->texList.LinkTail(texture);
    up.idSetHeld(context->deviceIndex, GR_ID_TEXTURE, textureId);
    return texture;
}

void DxTextureRelease(DxContext* context, uint32_t textureId) {
    DxTexture* texture = DxTextureFind(context, textureId);
    // An id the device never saw, or saw released, has nothing to release.
    if (!texture)
        return;
    if (IsRenderTarget(texture))
        ASSERTMSG(textureId != context->devRenderTarget, "textureId != IDxDeviceGetRenderTarget(context)");
    for (uint32_t stage = 0; stage < context->texStageCount; ++stage) {
        if (context->texStageIds[stage] == textureId) {
            if (context->device)
                DX_CHECK(DxApi().setTexture(context->device, stage, nullptr));
            context->texStageIds[stage] = DDI_INVALID_ID;
        }
    }
    Destroy(texture);
    ASSERTMSG(!context->texArray[textureId], "!context->texArray[textureId]");
}

void DxTexturesRelease(DxContext* context, bool all) {
    if (all) {
        while (DxTexture* texture = context->texList.Head())
            Destroy(texture);
        context->texArray.Clear();
        context->texStageCount = 0;
        context->texReducedCount = 0;
        return;
    }
    for (DxTexture* texture = context->texList.Head(); texture; texture = context->texList.Next(texture)) {
        if (texture->pool == D3DPOOL_DEFAULT) {
            ReleaseD3d(&texture->texture);
            ReleaseD3d(&texture->m_bufferStaging);
        }
    }
    // The device forgets its bindings with a reset.
    context->texStageCount = 0;
}

void DxTexturesRecreate(DxContext* context) {
    DxTexQueryFormats(context);
    TArray<DxTexture*> gone;
    for (DxTexture* texture = context->texList.Head(); texture; texture = context->texList.Next(texture)) {
        if (!texture->texture)
            gone.Add(texture);
    }
    std::stable_sort(gone.begin(), gone.end(), [](const DxTexture* a, const DxTexture* b) {
        bool targetA = IsRenderTarget(a), targetB = IsRenderTarget(b);
        if (targetA != targetB)
            return targetA;
        bool preloadA = a->flags & DX_TEXTURE_PRELOAD, preloadB = b->flags & DX_TEXTURE_PRELOAD;
        if (preloadA != preloadB)
            return preloadA;
        return a->bytes > b->bytes;
    });
    TArray<uint32_t> ids;
    for (DxTexture* texture : gone)
        ids.Add(texture->m_textureId);
    for (DxTexture* texture : gone)
        Destroy(texture);
    for (uint32_t id : ids)
        DxTextureCreate(context, id);
}

void DxTextureGetSize(DxContext* context, uint32_t textureId, uint32_t* width, uint32_t* height) {
    DxTexture* texture = DxTextureFind(context, textureId);
    *width = texture ? texture->width : 0;
    *height = texture ? texture->height : 0;
}

// ---------------------------------------------------------------------------
// Binding and use

void DxTexturesBind(DxContext* context, uint32_t samplerCount, const uint32_t* textureIds, float distance) {
    ASSERTMSG(samplerCount <= SHADER_MAX_STAGES, "samplerCount <= SHADER_MAX_STAGES");
    const D3d9Api& api = DxApi();
    while (context->texStageCount < samplerCount)
        context->texStageIds[context->texStageCount++] = DDI_INVALID_ID;
    for (uint32_t stage = context->texStageCount; stage-- > 0;) {
        bool clear = stage >= samplerCount || textureIds[stage] == DDI_INVALID_ID;
        if (clear && context->texStageIds[stage] != DDI_INVALID_ID) {
            DX_CHECK(api.setTexture(context->device, stage, nullptr));
            context->texStageIds[stage] = DDI_INVALID_ID;
        }
    }
    for (uint32_t stage = samplerCount; stage-- > 0;) {
        uint32_t id = textureIds[stage];
        if (id == context->texStageIds[stage] || id == DDI_INVALID_ID)
            continue;
        DxTexture* texture = DxTextureFind(context, id);
        if (!texture)
            texture = DxTextureCreate(context, id);
        ASSERTMSG(texture, "texture");
        Touch(context, texture, distance);
        // A texture that could not be made leaves its stage empty, not
        // showing the one bound before.
        if (texture->texture || context->texStageIds[stage] != DDI_INVALID_ID)
            DX_CHECK(api.setTexture(context->device, stage, texture->texture));
        context->texStageIds[stage] = id;
    }
}

void DxTexturesUnbind(DxContext* context) {
    for (uint32_t stage = 0; stage < context->texStageCount; ++stage) {
        if (context->texStageIds[stage] != DDI_INVALID_ID) {
            DX_CHECK(DxApi().setTexture(context->device, stage, nullptr));
            context->texStageIds[stage] = DDI_INVALID_ID;
        }
    }
    context->texStageCount = 0;
}

uint32_t DxTexturesTouch(DxContext* context, const uint8_t* record) {
    uint32_t words = DxCmdU32(record, DDI_PREFETCH_WORDS);
    uint32_t size = DxCmdU32(record, DDI_HEADER_SIZE);
    // The record holds what it says, or as many words as it has.
    words = std::min(words, (size - DDI_PREFETCH_BITS) / 4);
    GrowArray(context, 32 * words + 1);
    for (uint32_t w = 0; w < words; ++w) {
        uint32_t bits = DxCmdU32(record, DDI_PREFETCH_BITS + 4 * w);
        for (uint32_t b = 32; b-- > 0;) {
            if (!(bits & (1u << b)))
                continue;
            uint32_t id = 32 * w + b;
            DxTexture* texture = DxTextureFind(context, id);
            if (!texture)
                texture = DxTextureCreate(context, id);
            ASSERTMSG(texture == context->texArray[id], "this == m_context->texArray[m_textureId]");
            if (!Used(context, texture)) {
                texture->frameStamp = context->frameIndex;
                // Stamped before its draws: they set this frame's distance,
                // not the nearest of an earlier frame.
                texture->distance = __builtin_inff();
                context->frameResourceBytes +=
                    (uint32_t)std::min<uint64_t>(texture->bytes, 0xFFFFFFFFu - context->frameResourceBytes);
            }
            context->texList.Unlink(texture);
            context->texList.LinkTail(texture);
        }
    }
    return DDI_RESULT_OK;
}

uint32_t DxTextureUpdate(DxContext* context, const uint8_t* record) {
    DxTexture* texture = DxTextureFind(context, DxCmdU32(record, DDI_TEXTURE_UPDATE_TEXTURE));
    if (!texture || !texture->texture)
        return DDI_RESULT_OK;
    // A placeholder has no format of the texture's own to copy the bytes into;
    // it stays as it is.
    if (texture->m_format == DX_PIXEL_FORMATS)
        return DDI_RESULT_OK;
    ASSERTMSG(texture->m_type == DDI_TEXTURE_2D, "m_type == DDI_TEXTURE_2D");
    const D3d9Api& api = DxApi();
    if (texture->pool == D3DPOOL_DEFAULT && !texture->m_bufferStaging) {
        D3d9Result result = api.createTexture(context->device, texture->width, texture->height, texture->levelCount, 0,
                                              DxTexFormatOf(texture->m_format), D3DPOOL_SYSTEMMEM,
                                              &texture->m_bufferStaging);
        if (D3d9Failed(result)) {
            texture->m_bufferStaging = nullptr;
            return DDI_RESULT_OK;
        }
    }
    uint32_t left = DxCmdU32(record, DDI_TEXTURE_UPDATE_REGION);
    uint32_t top = DxCmdU32(record, DDI_TEXTURE_UPDATE_REGION + 4);
    uint32_t right = std::min(DxCmdU32(record, DDI_TEXTURE_UPDATE_REGION + 8), texture->width);
    uint32_t bottom = std::min(DxCmdU32(record, DDI_TEXTURE_UPDATE_REGION + 12), texture->height);
    if (left >= right || top >= bottom)
        return DDI_RESULT_OK;

    D3d9Texture* target = texture->m_bufferStaging ? texture->m_bufferStaging : texture->texture;
    uint32_t levels = texture->levelCount;
    TArray<void*> bits;
    TArray<uint32_t> pitches;
    bits.SetCount(levels);
    pitches.SetCount(levels);
    for (uint32_t level = 0; level < levels; ++level) {
        D3d9LockedRect locked = {};
        DX_CHECK(api.lockRect(target, 0, level, &locked, nullptr, D3DLOCK_NO_DIRTY_UPDATE));
        ASSERTMSG(locked.bits, "lock.pBits");
        bits[level] = locked.bits;
        pitches[level] = (uint32_t)locked.pitch;
    }
    Coord2u at = {left, top};
    Coord2u size = {texture->width, texture->height};
    GrRect rect = {left, top, right, bottom};
    context->upcalls.textureBltLevels(texture->m_textureId, bits.Ptr(), texture->m_format, &at, &size, pitches.Ptr(),
                                      &rect, levels);
    for (uint32_t level = 0; level < levels; ++level)
        DX_CHECK(api.unlockRect(target, 0, level));
    D3d9Rect dirty = {(int32_t)left, (int32_t)top, (int32_t)right, (int32_t)bottom};
    DX_CHECK(api.addDirtyRect(target, &dirty));
    if (texture->m_bufferStaging)
        DX_CHECK(api.updateTexture(context->device, texture->m_bufferStaging, texture->texture));
    return DDI_RESULT_OK;
}

// ---------------------------------------------------------------------------
// Level of detail and the budget

bool DxTextureSetLod(DxTexture* texture, uint32_t lod) {
    if (!texture->texture || (texture->flags & DX_TEXTURE_NEVER_REDUCED) || texture->pool != D3DPOOL_MANAGED ||
        (texture->width <= DX_PLACEHOLDER_EDGE && texture->height <= DX_PLACEHOLDER_EDGE) || lod == texture->lod)
        return false;
    DxContext* context = texture->m_context;
    uint32_t old = texture->lod;
    texture->lod = std::min(lod, texture->levelCount - 1);
    DxApi().setLod(texture->texture, texture->lod);
    uint32_t global = context->texGlobalLod;
    if (old <= global && texture->lod > global)
        ++context->texReducedCount;
    else if (old > global && texture->lod <= global)
        --context->texReducedCount;
    texture->bytes = DxTextureBytes(texture, texture->lod);
    return true;
}

void DxTextureSetGlobalLod(DxContext* context, uint32_t lod) {
    if (lod == context->texGlobalLod)
        return;
    context->texGlobalLod = lod;
    if (!context->devLost) {
        for (DxTexture* texture = context->texList.Head(); texture; texture = context->texList.Next(texture))
            DxTextureSetLod(texture, lod && (texture->flags & DX_TEXTURE_LOD_LESS) ? lod - 1 : lod);
    }
    // Counted anew: textures the budget reduced below the old level, and
    // those a lost device kept, may still be above the new one.
    context->texReducedCount = 0;
    for (DxTexture* texture = context->texList.Head(); texture; texture = context->texList.Next(texture))
        context->texReducedCount += texture->lod > lod ? 1 : 0;
}

void DxTextureBudgetUpdate(DxContext* context, uint64_t surfaceBytes) {
    uint64_t budget = context->videoMemoryAtReset;
    if (!budget || surfaceBytes >= budget * 7 / 8)
        return;
    uint64_t total = surfaceBytes + context->frameResourceBytes;
    TArray<DxTexture*>& list = s_budgetTextures;
    list.SetCount(0);
    if (total > budget) {
        context->texLastReduction = context->frameIndex;
        for (DxTexture* texture = context->texList.Head(); texture; texture = context->texList.Next(texture)) {
            if (Used(context, texture) && Budgeted(texture) && texture->lod + 1 < texture->levelCount)
                list.Add(texture);
        }
        std::stable_sort(list.begin(), list.end(), [](const DxTexture* a, const DxTexture* b) {
            return a->lod != b->lod ? a->lod < b->lod : a->distance > b->distance;
        });
        uint32_t changed = 0;
        for (DxTexture* texture : list) {
            if (total <= budget || changed >= DX_BUDGET_RAISE_LIMIT)
                break;
            uint64_t before = texture->bytes;
            if (DxTextureSetLod(texture, texture->lod + 1)) {
                ++changed;
                total = total - before + texture->bytes;
            }
        }
        return;
    }
    if (!context->texReducedCount || (int32_t)(context->frameIndex - context->texLastReduction) <= (int32_t)DX_BUDGET_RETURN_FRAMES ||
        total + DX_BUDGET_MARGIN >= budget)
        return;
    for (DxTexture* texture = context->texList.Head(); texture; texture = context->texList.Next(texture)) {
        if (Used(context, texture) && Budgeted(texture) && texture->lod > context->texGlobalLod)
            list.Add(texture);
    }
    std::stable_sort(list.begin(), list.end(), [](const DxTexture* a, const DxTexture* b) {
        return a->lod != b->lod ? a->lod > b->lod : a->distance < b->distance;
    });
    for (DxTexture* texture : list) {
        uint64_t larger = DxTextureBytes(texture, texture->lod - 1);
        if (total - texture->bytes + larger + DX_BUDGET_MARGIN < budget) {
            DxTextureSetLod(texture, texture->lod - 1);
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Surfaces of textures

uint32_t DxTextureGetSurfaceOf(DxContext* context, uint32_t textureId, bool readback, bool renderTarget,
                               D3d9Surface** surface, uint32_t* width, uint32_t* height, uint32_t* format) {
    *surface = nullptr;
    DxTexture* texture = DxTextureFind(context, textureId);
    if (!texture)
        texture = DxTextureCreate(context, textureId);
    ASSERTMSG(texture, "texture");
    *width = texture->width;
    *height = texture->height;
    if (format)
        *format = texture->m_format;
    if (renderTarget && !IsRenderTarget(texture))
        return DDI_RESULT_UNSUPPORTED;
    ASSERTMSG(texture->m_type == DDI_TEXTURE_2D, "m_type == DDI_TEXTURE_2D");
    if (!texture->texture)
        return DDI_RESULT_OUT_OF_VIDMEM;
    const D3d9Api& api = DxApi();
    D3d9Surface* level0 = nullptr;
    DX_CHECK(api.getSurfaceLevel(texture->texture, 0, 0, &level0));
    ASSERTMSG(level0, "textureSurface");
    if (!readback || !IsRenderTarget(texture)) {
        *surface = level0;
        return DDI_RESULT_OK;
    }
    if (!texture->m_bufferStaging &&
        D3d9Failed(api.createTexture(context->device, texture->width, texture->height, 1, 0,
                                     DxTexFormatOf(texture->m_format), D3DPOOL_SYSTEMMEM, &texture->m_bufferStaging))) {
        texture->m_bufferStaging = nullptr;
        api.releaseSurface(level0);
        return DDI_RESULT_OUT_OF_VIDMEM;
    }
    D3d9Surface* staging = nullptr;
    DX_CHECK(api.getSurfaceLevel(texture->m_bufferStaging, 0, 0, &staging));
    ASSERTMSG(staging, "stagingSurface");
    D3d9Result result = api.getRenderTargetData(context->device, level0, staging);
    api.releaseSurface(level0);
    uint32_t answer = DDI_RESULT_OK;
    if (result == D3DERR_DRIVERINTERNALERROR) {
        context->driverError = 1;
        answer = DDI_RESULT_SKIPPED;
    } else if (result == D3DERR_DEVICELOST) {
        answer = DDI_RESULT_LOST;
    } else if (result == D3DERR_NOTAVAILABLE) {
        answer = DDI_RESULT_UNSUPPORTED;
    } else {
        DX_CHECK(result);
    }
    if (answer) {
        api.releaseSurface(staging);
        return answer;
    }
    *surface = staging;
    return DDI_RESULT_OK;
}
