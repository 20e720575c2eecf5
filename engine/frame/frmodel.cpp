/*
 * Turns frame rectangles into render models. Each shape builder fills a local vertex array and an
 * index table and passes them, with a material, to one shared step that makes the geoset and the
 * model and sets its tag, layer and transform. Art textures go through a process-wide cache keyed
 * by file name, which owns them until FrameReleaseModels empties it. Material handles move from
 * builder to shared step, which closes them.
 */
#include "engine/frame/frmodel.h"

#include <cmath>
#include <map>
#include <string>

#include "base/rtl/log.h"
#include "base/rtl/str.h"

namespace {

// Handed to GrGeosetCreate with every Vertex array, so this value and the fields of Vertex must
// change together.
constexpr uint32_t FVF = 0x101;

struct Vertex {
    float x, y, z, u, v;
};

// Art files by name, case ignored for ASCII letters.
struct NameLess {
    bool operator()(const std::u16string& l, const std::u16string& r) const {
        return StrCmpI(l.c_str(), r.c_str()) < 0;
    }
};
std::map<std::u16string, HGrTexture, NameLess>& ArtCache() {
    // Allocated once and left alive, so no destructor runs at exit; the texture handles are closed
    // only by FrameReleaseModels.
    static auto& cache = *new std::map<std::u16string, HGrTexture, NameLess>;
    return cache;
}

HGrTexture ArtTexture(const char16_t* name) {
    auto it = ArtCache().find(name);
    if (it != ArtCache().end())
        return it->second;
    HGrTexture texture = GrTextureCreateFromFile(name, 0x30);
    if (!texture) {
        // Art comes from the archive; a missing file leaves its part undrawn.
        LogMsgW(LOG_WARNING, u"Frame: Art file '%s' could not be loaded; it is not drawn.", name);
        // Nothing is cached on failure, so the next request for this name tries the file and logs
        // again.
        return nullptr;
    }
    ArtCache()[name] = texture;
    return texture;
}

// Takes over `material` and closes it, so a caller that wants to keep its handle must pass a
// duplicate. The vertex and index arrays may be locals of the caller.
HGrModel Build(const Vertex* vertices, uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
               HGrMaterial material) {
    HGrGeoset geoset = GrGeosetCreate(vertexCount, FVF, vertices, indexCount, indices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    ASSERTMSG(model, "model");
    GrModelSetTag(model, FRAME_MODEL_TAG);
    GrModelSetLayer(model, FRAME_MODEL_LAYER);
    // The identity matrix sits on the stack only around GrModelSetTransform; the pop gives the
    // caller its own transform back.
    GrTransformPush(2);
    GrTransformIdentity(2);
    GrModelSetTransform(model, 0);
    GrTransformPop(2, 1);
    HandleClose(geoset);
    HandleClose(material);
    return model;
}

// The two inner lines of one axis of a nine-part border (lo: at the a0 side,
// hi: at the a1 side) and their texture coordinates.
struct Lines {
    float lo, hi, tlo, thi;
};

// Works for an axis running either way. With a0 = 0, a1 = 100, insets 10 and 20 and size 64, the
// lines fall at 10 and 80, with texture coordinates of about 0.162 and 0.685.
Lines InnerLines(float a0, float a1, float inLo, float inHi, float size, float half) {
    Lines l;
    bool forward = a0 < a1;
    l.lo = forward ? a0 + inLo : a0 - inLo;
    l.hi = forward ? a1 - inHi : a1 + inHi;
    // With both insets zero the lines are the outer edges and do not count as crossed, so the
    // division below is not reached with a zero sum.
    bool crossed = forward ? !(l.hi > l.lo) : !(l.hi <= l.lo);
    if (!crossed) {
        l.tlo = half + (1 - 2 * half) * inLo / size;
        l.thi = half + (1 - 2 * half) * (1 - inHi / size);
    } else {
        // The insets do not fit, so both lines meet at one point that splits the length in their
        // ratio. For a0 = 0, a1 = 20, insets 10 and 30 and size 64, s is 5, tlo 5/64 and thi 1 -
        // 15/64: the border is cut off, not squeezed.
        float s = a0 + inLo / (inLo + inHi) * (a1 - a0);
        l.lo = l.hi = s;
        l.tlo = std::fabs(s - a0) / size;
        l.thi = 1 - std::fabs(a1 - s) / size;
    }
    return l;
}

}  // namespace

// The caller owns the material returned; the texture stays with the cache and is not closed here.
HGrMaterial FrameArtMaterial(const char16_t* artFile, uint32_t texOp, uint32_t flags) {
    HGrTexture texture = ArtTexture(artFile);
    if (!texture)
        return nullptr;
    uint32_t layerFlags = (flags & 0x100000) ? flags : flags | 0x12;
    return GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr, 0x3E0, texOp < 13 ? 0 : 12);
}

HGrModel FrameModelQuad(const FrameRect* r, Coord2f uv0, Coord2f uv1, HGrMaterial material) {
    // v runs against y: the y0 edge takes uv1.y and the y1 edge uv0.y.
    Vertex v[4] = {{r->x0, r->y0, 0, uv0.x, uv1.y},
                   {r->x1, r->y0, 0, uv1.x, uv1.y},
                   {r->x0, r->y1, 0, uv0.x, uv0.y},
                   {r->x1, r->y1, 0, uv1.x, uv0.y}};
    static const uint16_t s_indices[] = {0, 2, 1, 1, 2, 3};
    // The model keeps its own reference; the caller keeps the material.
    return Build(v, 4, s_indices, 6, static_cast<HGrMaterial>(HandleDuplicate(material)));
}

HGrModel FrameModelArtImage(const FrameRect* r, const char16_t* artFile, Coord2f art, Coord2f pos, Coord2f size,
                            uint32_t texOp, uint32_t flags) {
    HGrMaterial material = FrameArtMaterial(artFile, texOp, flags | 0x180);
    if (!material)
        return nullptr;
    // Half a texel is taken off each side so that sampling stays within the image's own texels.
    // With art 256 wide, pos.x 64 and size.x 32, u runs from about 0.252 to 0.373.
    float hu = 0.5f / art.x, hv = 0.5f / art.y;
    float u0 = pos.x / art.x + hu;
    float u1 = (pos.x + size.x) / art.x - hu;
    float vlow = pos.y / art.y + hv;
    float vhigh = (pos.y + size.y) / art.y - hv;
    Vertex v[4] = {{r->x0, r->y0, 0, u0, vhigh},
                   {r->x1, r->y0, 0, u1, vhigh},
                   {r->x1, r->y1, 0, u1, vlow},
                   {r->x0, r->y1, 0, u0, vlow}};
    static const uint16_t s_indices[] = {0, 2, 1, 0, 3, 2};
    return Build(v, 4, s_indices, 6, material);
}

HGrModel FrameModelNinePart(const FrameRect* r, const FrameInsets* in, const char16_t* artFile, Coord2f art,
                            uint32_t texOp, uint32_t flags) {
    HGrMaterial material = FrameArtMaterial(artFile, texOp, flags | 0x180);
    if (!material)
        return nullptr;
    float c = 0.5f / art.x, d = 0.5f / art.y;
    Lines x = InnerLines(r->x0, r->x1, in->left, in->right, art.x, c);
    Lines y = InnerLines(r->y0, r->y1, in->bottom, in->top, art.y, d);
    // The y0-side line takes its v from the top inset (the part above the
    // split), the y1-side line from the bottom one: the x rule with v swapped.
    float va = y.thi, vb = y.tlo;
    float xl = x.lo, xr = x.hi, ul = x.tlo, ur = x.thi, ya = y.lo, yb = y.hi;
    // Four groups of four, one for each corner piece; the edge and centre pieces reuse these
    // vertices. The index table below names them by position, so the order must stay.
    Vertex v[16] = {
        {r->x0, r->y0, 0, c, 1 - d}, {xl, r->y0, 0, ul, 1 - d}, {xl, ya, 0, ul, va},         {r->x0, ya, 0, c, va},
        {xr, r->y0, 0, ur, 1 - d},   {r->x1, r->y0, 0, 1 - c, 1 - d}, {r->x1, ya, 0, 1 - c, va}, {xr, ya, 0, ur, va},
        {xr, yb, 0, ur, vb},         {r->x1, yb, 0, 1 - c, vb},   {r->x1, r->y1, 0, 1 - c, d}, {xr, r->y1, 0, ur, d},
        {r->x0, yb, 0, c, vb},       {xl, yb, 0, ul, vb},         {xl, r->y1, 0, ul, d},       {r->x0, r->y1, 0, c, d},
    };
    static const uint16_t s_indices[] = {0, 2,  1,  0,  3, 2,  1,  7,  4,  1,  2,  7,  2,  8,  7, 2,  13, 8,
                                         3, 13, 2,  3,  12, 13, 4, 6,  5,  4,  7,  6,  7,  9,  6, 7,  8,  9,
                                         8, 10, 9,  8,  11, 10, 12, 14, 13, 12, 15, 14, 13, 11, 8, 13, 14, 11};
    return Build(v, 16, s_indices, 54, material);
}

HGrModel FrameModelOutline(const FrameRect* r, uint32_t color, uint32_t pattern) {
    uint32_t texels[32 * 32];
    for (uint32_t row = 0; row < 32; ++row) {
        // Every row is the same: bit i of `pattern` decides column i, so 0x0000FFFF colours the
        // first 16 texels and leaves the other 16 zero.
        for (uint32_t i = 0; i < 32; ++i)
            texels[row * 32 + i] = (pattern >> i) & 1 ? color : 0;
    }
    const void* bits[] = {texels};
    Coord2u dims = {32, 32};
    HGrTexture texture = GrTextureCreate(bits, GR_FMT_ARGB_8888, &dims, 1, 0x30);
    uint32_t texOp = 7, layerFlags = 0x400312;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr, 0x3E0, 0);
    HandleClose(texture);
    // One repeat of the pattern covers 32 units, so a side of 64 gets a coordinate of 2.
    float w = (r->x1 - r->x0) / 32, h = (r->y1 - r->y0) / 32;
    Vertex v[8] = {{r->x0, r->y0, 0, 0, 0}, {r->x1, r->y0, 0, w, 0}, {r->x0, r->y1, 0, 0, 0}, {r->x1, r->y1, 0, w, 0},
                   {r->x0, r->y0, 0, 0, 0}, {r->x0, r->y1, 0, h, 0}, {r->x1, r->y0, 0, 0, 0}, {r->x1, r->y1, 0, h, 0}};
    // Each triangle repeats its last corner and so shrinks to a line, one for each side. Each side
    // has its own two vertices so that u can start from 0 there.
    static const uint16_t s_indices[] = {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7};
    return Build(v, 8, s_indices, 12, material);
}

void FrameReleaseModels() {
    for (auto& entry : ArtCache())
        HandleClose(entry.second);
    ArtCache().clear();
}
