// Map overlays: creation, the handle calls, the list the map draws and the
// geometry under each footprint.
#include <algorithm>
#include <cmath>

#include "base/rtl/rtlassert.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/maplater.h"
#include "engine/map/mapoverlayint.h"
#include "engine/map/mapquery.h"
#include "engine/map/path/pathnames.h"
#include "engine/map/props/props.h"
#include "engine/model/mdlhandle.h"

namespace {

constexpr float DEFAULT_PARAMS[MAP_OVERLAY_PARAMS] = {0.5f, 0.0f, 0.5f, 0.1f, 0.0f, 2.0f, 0.7853982f};
// Layers lay over each other by alpha, or add with the second blend mode;
// each is tinted by the model's colour, which carries the overlay's alpha.
// The ground's triangles bring no vertex colour: a diffuse argument would
// draw them black.
constexpr uint32_t LAYER_FLAGS = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_CONSTANT | GR_TEXFLAG_ARG_ALPHA_CONSTANT;
// Scales below this would make the texture transform blow up.
constexpr float MIN_SCALE = 1.0f / 1024.0f;
// Drawn this far above the ground it lies on (z grows downwards).
constexpr float LIFT = -0.5f;

double g_time = 0.0;
uint32_t g_rebuildAll = 0;

MapOverlay* Get(HMapOverlay handle) {
    MapOverlay* overlay = static_cast<MapOverlay*>(HandleLookup(handle, MAP_OVERLAY_KEY));
    ASSERTMSG(overlay, "overlay");
    return overlay;
}

uint32_t ColorWord(const uint8_t c[4]) {
    return (uint32_t)c[3] << 24 | (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
}

void GiveColor(MapOverlay* o) {
    if (o->model) {
        const uint32_t color = ColorWord(o->color);
        GrModelSetColor(o->model, &color);
    }
}

bool Valid(const MapOverlay* o) {
    const MapOverlayLayer* pulse = nullptr;
    for (const MapOverlayLayer& l : o->layers) {
        if (l.flags & MAP_OVERLAY_LAYER_ALPHA_PULSE) {
            if (!(l.params[0] > 0.0f && l.params[0] <= 1.0f) || !(l.params[2] >= 0.0f))
                return false;
            if (pulse && (pulse->params[0] != l.params[0] || pulse->params[1] != l.params[1] ||
                          pulse->params[2] != l.params[2]))
                return false;
            pulse = &l;
        }
        if (l.flags & MAP_OVERLAY_LAYER_SIZE_PULSE)
            if (!(l.params[3] > 0.0f && l.params[3] <= 1.0f) || !(l.params[5] >= 0.0f))
                return false;
    }
    return true;
}

void SetRect(MapOverlay* o, MathRect r) {
    // An empty or thin rectangle grows to a unit, as at creation.
    if (!(r.x1 >= r.x0 + 1.0f))
        r.x1 = r.x0 + 1.0f;
    if (!(r.y1 >= r.y0 + 1.0f))
        r.y1 = r.y0 + 1.0f;
    const float w = r.x1 - r.x0, h = r.y1 - r.y0;
    o->rect = r;
    o->radius = 0.5f * std::sqrt(w * w + h * h);
    o->uScale = 1.0f / w;
    o->vScale = -1.0f / h;
    o->flags = (o->flags & ~MAP_OVERLAY_CIRCLE) | MAP_OVERLAY_REBUILD;
}

void SetRadius(MapOverlay* o, float r) {
    if (!(r >= 1.0f))
        r = 1.0f;
    o->radius = r;
    o->rect = {-r, -r, r, r};
    o->uScale = o->vScale = 0.5f / r;
    o->flags |= MAP_OVERLAY_CIRCLE | MAP_OVERLAY_REBUILD;
}

HMapOverlay Create(MapOverlay* o, uint32_t count, const HGrTexture* textures, const uint32_t* layerFlags) {
    ASSERTMSG(count && textures, "layers");
    o->layers.resize(count);
    for (uint32_t k = 0; k < count; ++k) {
        MapOverlayLayer& l = o->layers[k];
        ASSERTMSG(textures[k], "textures[k]");
        l.texture = (HGrTexture)HandleDuplicate(textures[k]);
        l.flags = layerFlags ? layerFlags[k] : 0;
        std::copy(DEFAULT_PARAMS, DEFAULT_PARAMS + MAP_OVERLAY_PARAMS, l.params);
    }
    ASSERTMSG(Valid(o), "validated");
    o->map = MapCurrentChecked();
    // The list's time starts again with its first overlay, on whichever map
    // the last one was drawn.
    if (!o->map->overlays.Count())
        g_time = 0.0;
    o->map->overlays.Add(o);
    return (HMapOverlay)HandleCreate(o, "HMapOverlay", MAP_OVERLAY_KEY, nullptr, nullptr);
}

HGrMaterial MakeMaterial(const MapOverlay* o) {
    const uint32_t n = (uint32_t)o->layers.size();
    std::vector<HGrTexture> textures(n);
    std::vector<uint32_t> ops(n), flags(n);
    std::vector<int32_t> sets(n), transforms(n, -1);
    for (uint32_t k = 0; k < n; ++k) {
        textures[k] = o->layers[k].texture;
        // A first layer in the second mode darkens the ground by its tinted
        // colour (shadows: black leaves the ground as it is).
        const bool second = (o->layers[k].flags & MAP_OVERLAY_LAYER_BLEND2) != 0;
        if (k == 0)
            ops[k] = second ? GR_TEXOP_MODULATE_INVERSE : GR_TEXOP_LOAD;
        else
            ops[k] = second ? GR_TEXOP_ADD : GR_TEXOP_BLEND;
        // Coordinates come from the camera-space position through each
        // layer's own transform, which the render sets.
        flags[k] = LAYER_FLAGS | GR_TEXFLAG_TRANSFORM;
        // The ground under the footprint reaches past it: repeated there, a
        // darkening layer (a shadow's picture) would lay copies of itself
        // beside the footprint. Its edge texels, black, go on instead.
        if (second)
            flags[k] |= GR_TEXFLAG_CLAMP_U | GR_TEXFLAG_CLAMP_V;
        sets[k] = -1;
        transforms[k] = (int32_t)k;
    }
    return GrMaterialCreate(n, textures.data(), ops.data(), flags.data(), sets.data(), transforms.data(), 64, 4);
}

// The layers at the list's time: the model's colour takes the pulsed alpha,
// each layer's stage its texture transform.
void Animate(MapOverlay* o, double t) {
    uint8_t alpha = o->color[3];
    for (uint32_t k = 0; k < o->layers.size(); ++k) {
        MapOverlayLayerState state;
        MapOverlayLayerStateAt(o, k, t, &state);
        if (o->layers[k].flags & MAP_OVERLAY_LAYER_ALPHA_PULSE)
            alpha = state.alpha;
        const float* m = state.transform;
        const GrMatrix matrix = {{{m[0], m[1], 0.0f, m[2]}, {m[3], m[4], 0.0f, m[5]}, {0.0f, 0.0f, 1.0f, 0.0f}}, 0};
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformLoad(GR_TRANSFORM_TEXTURE, &matrix);
        GrTransformMultiplyInverseView(GR_TRANSFORM_TEXTURE);
        GrModelSetTexTransform(o->model, k);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    const uint8_t pulsed[4] = {o->color[0], o->color[1], o->color[2], alpha};
    const uint32_t color = ColorWord(pulsed);
    GrModelSetColor(o->model, &color);
}

}  // namespace

uint32_t MapOverlayRebuild(MapOverlay* o) {
    MapInstance* map = o->map;
    uint32_t changed = 0;
    // Planes come with agents' positions from the servers: one the path maps
    // do not hold is taken as the ground, as the map's queries take it.
    if (o->pos.plane > 0 && (uint32_t)o->pos.plane < PathGetMapCount(map->path)) {
        uint32_t prop = 0, layer = 0;
        PathGetProp(map->path, (uint32_t)o->pos.plane, &prop, &layer);
        HModel model = prop < PropsGetCount(map->props) ? PropsGetModel(map->props, prop) : nullptr;
        if (!model)
            return 0;
        float height = 0.0f;
        MapQueryAltitude({o->pos.x, o->pos.y, o->pos.plane, 0}, o->radius, &height, nullptr);
        const Coord3f point = {o->pos.x, o->pos.y, height};
        // The path maps count a prop's layers from 0, its model from 1.
        ModelCollideLayer(model, &point, layer + 1, o->radius, &o->geometry, &o->checksum, &changed);
        HandleClose(model);
    } else {
        changed = MapOverlayGroundGeoset(o);
    }
    if (!changed)
        return 0;
    HandleCloseSafe(o->model);
    o->model = nullptr;
    if (o->geometry) {
        HGrMaterial material = MakeMaterial(o);
        o->model = GrModelCreate(1, &o->geometry, &material, nullptr, nullptr);
        HandleCloseSafe(material);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        const Coord3f lift = {0.0f, 0.0f, LIFT};
        GrTransformTranslate(GR_TRANSFORM_WORLD, &lift);
        GrModelSetTransform(o->model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        GiveColor(o);
    }
    return 1;
}

void MapOverlaysRender(MapInstance* map, float seconds, std::vector<HGrModel>* models) {
    g_time = map->overlays.Count() ? g_time + (double)seconds : 0.0;
    for (MapOverlay* o : map->overlays) {
        if ((o->flags & MAP_OVERLAY_HIDDEN) || !o->color[3])
            continue;
        if ((o->flags & MAP_OVERLAY_REBUILD) || g_rebuildAll) {
            o->flags &= ~MAP_OVERLAY_REBUILD;
            MapOverlayRebuild(o);
        }
        if (o->model) {
            Animate(o, g_time);
            models->push_back(o->model);
        }
    }
    g_rebuildAll = 0;
}

void MapOverlaysReproject(MapInstance*) {
    g_rebuildAll = 1;
}

HMapOverlay MapOverlayCreateRect(const MathRect& rect, uint32_t layerCount, const HGrTexture* textures,
                                 const uint32_t* layerFlags) {
    ASSERTMSG(!(rect.x1 <= rect.x0 && rect.y1 <= rect.y0), "!MathRectIsEmpty(rect)");
    MapOverlay* o = new MapOverlay();
    SetRect(o, rect);
    return Create(o, layerCount, textures, layerFlags);
}

HMapOverlay MapOverlayCreateSized(float radius, uint32_t layerCount, const HGrTexture* textures,
                                  const uint32_t* layerFlags) {
    MapOverlay* o = new MapOverlay();
    SetRadius(o, radius);
    return Create(o, layerCount, textures, layerFlags);
}

HGrTexture MapOverlayGetLayerTexture(HMapOverlay handle, uint32_t layerIndex) {
    MapOverlay* o = Get(handle);
    ASSERTMSG(layerIndex < o->layers.size(), "index < m_count");
    return o->layers[layerIndex].texture ? (HGrTexture)HandleDuplicate(o->layers[layerIndex].texture) : nullptr;
}

void MapOverlayHide(HMapOverlay handle) {
    Get(handle)->flags |= MAP_OVERLAY_HIDDEN;
}

void MapOverlayShow(HMapOverlay handle) {
    Get(handle)->flags &= ~MAP_OVERLAY_HIDDEN;
}

void MapOverlaySetColor(HMapOverlay handle, const uint8_t rgba[4]) {
    MapOverlay* o = Get(handle);
    if (!std::equal(rgba, rgba + 4, o->color)) {
        std::copy(rgba, rgba + 4, o->color);
        GiveColor(o);
    }
}

void MapOverlaySetAlpha(HMapOverlay handle, uint8_t alpha) {
    MapOverlay* o = Get(handle);
    if (o->color[3] != alpha) {
        o->color[3] = alpha;
        GiveColor(o);
    }
}

void MapOverlaySetParams(HMapOverlay handle, uint32_t count, const MapOverlayParam* params) {
    MapOverlay* o = Get(handle);
    for (uint32_t k = 0; k < count; ++k) {
        const MapOverlayParam& p = params[k];
        ASSERTMSG(p.layerIndex < o->layers.size(), "ptr->layerIndex < m_layerArray.Count()");
        ASSERTMSG(p.param >= 0 && p.param < (int32_t)MAP_OVERLAY_PARAMS, "ptr->param < MAP_OVERLAY_PARAMS");
        o->layers[p.layerIndex].params[p.param] = p.value;
    }
    ASSERTMSG(Valid(o), "validated");
}

void MapOverlayUpdate(HMapOverlay handle, const MapOverlayPos& pos, const float rotation[2]) {
    MapOverlay* o = Get(handle);
    if (pos.x != o->pos.x || pos.y != o->pos.y || pos.plane != o->pos.plane || rotation[0] != o->rotation[0] ||
        rotation[1] != o->rotation[1]) {
        o->pos = pos;
        o->rotation[0] = rotation[0];
        o->rotation[1] = rotation[1];
        o->flags |= MAP_OVERLAY_REBUILD;
    }
}

void MapOverlaySetScale(HMapOverlay handle, float scale) {
    MapOverlay* o = Get(handle);
    // At most 1, as at creation; a vanishing scale stays finite.
    if (!(scale <= 1.0f))
        scale = 1.0f;
    if (!(scale >= MIN_SCALE))
        scale = MIN_SCALE;
    o->invScale = 1.0f / scale;
    o->flags |= MAP_OVERLAY_REBUILD;
}

void MapOverlaySetRect(HMapOverlay handle, const MathRect& rect) {
    SetRect(Get(handle), rect);
}

void MapOverlaySetRadius(HMapOverlay handle, float radius) {
    SetRadius(Get(handle), radius);
}

void MapOverlaySetLayerTexture(HMapOverlay handle, uint32_t layerIndex, HGrTexture texture) {
    MapOverlay* o = Get(handle);
    ASSERTMSG(layerIndex < o->layers.size(), "layerIndex < m_layerArray.Count()");
    ASSERTMSG(texture, "texture");
    HGrTexture old = o->layers[layerIndex].texture;
    o->layers[layerIndex].texture = (HGrTexture)HandleDuplicate(texture);
    HandleCloseSafe(old);
    o->flags |= MAP_OVERLAY_REBUILD;
    // The model is made anew with the new material at the rebuild.
    if (o->model) {
        HandleClose(o->model);
        o->model = nullptr;
        o->checksum = 0;
    }
}

void MapOverlayGetShape(HMapOverlay handle, float* radius, MathRect* rect, uint32_t* circle, uint32_t* rebuild) {
    MapOverlay* o = Get(handle);
    *radius = o->radius;
    *rect = o->rect;
    *circle = o->flags & MAP_OVERLAY_CIRCLE ? 1 : 0;
    *rebuild = o->flags & MAP_OVERLAY_REBUILD ? 1 : 0;
}

void MapOverlayGetLayerState(HMapOverlay handle, uint32_t layerIndex, double t, MapOverlayLayerState* out) {
    MapOverlayLayerStateAt(Get(handle), layerIndex, t, out);
}

void MapOverlayLayerStateAt(const MapOverlay* o, uint32_t layerIndex, double t, MapOverlayLayerState* out) {
    ASSERTMSG(layerIndex < o->layers.size(), "index < m_count");
    const MapOverlayLayer& l = o->layers[layerIndex];
    const double twoPi = 6.283185307179586;
    out->alpha = o->color[3];
    if (l.flags & MAP_OVERLAY_LAYER_ALPHA_PULSE) {
        double s = std::sin((t + l.params[1]) * twoPi * l.params[2]);
        out->alpha = (uint8_t)std::lround(o->color[3] * (1.0 - (s + 1.0) * l.params[0] * 0.5));
    }
    // The footprint's middle, turned with the footprint about the position:
    // the rectangle need not be centred on it.
    const float mx = 0.5f * (o->rect.x0 + o->rect.x1), my = 0.5f * (o->rect.y0 + o->rect.y1);
    const float cx = o->pos.x + o->rotation[1] * mx - o->rotation[0] * my;
    const float cy = o->pos.y + o->rotation[0] * mx + o->rotation[1] * my;
    float sinA = o->rotation[0], cosA = o->rotation[1];
    if (l.flags & MAP_OVERLAY_LAYER_SPIN) {
        double angle = t * l.params[6];
        sinA = (float)std::sin(angle);
        cosA = (float)std::cos(angle);
    }
    float su = o->invScale * o->uScale, sv = o->invScale * o->vScale;
    if (l.flags & MAP_OVERLAY_LAYER_SIZE_PULSE) {
        double s = std::sin((l.params[4] + t) * twoPi * l.params[5]);
        // A full-amplitude pulse at its peak would divide by zero: the
        // texture grows no larger than the smallest scale allows.
        float k = (float)(2.0 / std::max(2.0 - (s + 1.0) * l.params[3], 2.0 * MIN_SCALE));
        su *= k;
        sv *= k;
    }
    // The footprint's middle goes to the origin, the footprint's turn is
    // undone, and the footprint's size maps onto [0, 1] about the middle.
    // local = R(-a) (p - c): (cos x + sin y, -sin x + cos y)
    out->transform[0] = su * cosA;
    out->transform[1] = su * sinA;
    out->transform[2] = -su * (cosA * cx + sinA * cy) + 0.5f;
    out->transform[3] = -sv * sinA;
    out->transform[4] = sv * cosA;
    out->transform[5] = -sv * (-sinA * cx + cosA * cy) + 0.5f;
}
