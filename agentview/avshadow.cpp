/*
 * Draws character shadows as ground overlays, either as a plain round blob or as a silhouette
 * rendered from the sun into a texture of a limited pool. All state sits in one module object: the
 * pool, the shared render target and unowned pointers to the shadows that compete for slots.
 * ShadowUpdateAllAt decides by distance who should hold a slot and starts the losers and winners
 * fading, the per-shadow updates run those fades, and ShadowStep swaps the slots once they are
 * done. ShadowInitialize has to run before silhouettes can appear, as it sets the sun's angle and
 * builds target and pool.
 */
#include "agentview/avshadow.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "agentview/avmanager.h"
#include "agentview/avview.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtransform.h"
#include "engine/map/map.h"

namespace {

// The limits are 40 and 85 degrees in radians. The lower one bounds the shadow's length: at 40
// degrees the cotangent is about 1.19, so a height of 100 throws a shadow of about 119.
constexpr float kMinElevation = 0.69813174f;
constexpr float kMaxElevation = 1.4835298f;
constexpr float kLargeRadius = 150, kLargeHeight = 200, kMargin = 10;
constexpr uint32_t kShrinkFrames = 500;
constexpr uint32_t kOverlayMode = 10;
constexpr float kTransitionRate = 4.0f;

struct Shadow : HandleObject {
    float extentRadius = 0, extentHeight = 0;
    // The largest extents seen since the overlay was last resized, which it shrinks to after
    // kShrinkFrames updates without growth.
    float maxRadius = 0, maxHeight = 0;
    uint32_t stillFrames = 0;
    // A positive rate darkens nothing but lowers fade towards 0; a negative one raises it towards
    // 1. Rate 0 means that fade is not applied at all.
    float fade = 1.0f, fadeRate = 0;
    // The character's own fade (ShadowFadeOut), apart from the pool's: it
    // holds where it ends until the next ShadowFadeOut, and no change of
    // pool brings the shadow back.
    float leave = 1.0f, leaveRate = 0;
    HMapOverlay overlay = nullptr;
    Coord3f position{};
    float sortKey = 0;
    // Set whenever the shadow changes between blob and slot. The next update then sizes the
    // overlay afresh, because the blob uses a radius and the silhouette a rectangle.
    bool reinit = false;
    // Group and slot are -1 for a shadow that shows the blob. pendingGroup is where ShadowStep
    // will put it, with -1 for the blob.
    int32_t group = -1, slot = -1, pendingGroup = -1;
    bool inTransition = false;
    bool focus = false;
    // Shadows that are not small stay out of Module::all, so they never compete for a slot.
    bool small = false;
    ShadowModelSize size{};
    ~Shadow() override;
};

struct Group {
    uint32_t dim = 0;
    std::vector<HGrTexture> textures;
    // Used as a stack of indices into textures. An index is either here or held by one shadow.
    std::vector<int32_t> freeIndices;
    // Slots spoken for by the running transition; CreateWith leaves that many free ones alone.
    uint32_t promised = 0;
};

struct Module {
    uint32_t quality = 0;
    bool initialised = false;
    float sinE = 0, cosE = 1, cotE = 0;
    HGrTexture blob = nullptr;
    HGrTexture target = nullptr;
    HGrMaterial copyMaterial = nullptr;
    HGrModel copyModel = nullptr;
    std::vector<Group> groups;
    uint32_t configured = 0;  // the quality the groups were built for
    // These pointers do not own their shadows, so the destructor of Shadow takes them out of both
    // lists.
    std::vector<Shadow*> all;
    std::vector<Shadow*> transition;
    int32_t (*prefSource)(uint32_t) = nullptr;
};

Module& M() {
    static Module m;
    return m;
}

// Loaded on first need: a map whose characters all stay far away reads no
// file for it.
HGrTexture Blob() {
    Module& m = M();
    if (!m.blob) {
        char16_t name[3];
        FileIdToName(SHADOW_BLOB_TEXTURE_FILE, name);
        m.blob = GrTextureCreateFromFile(name, GR_TEXTURE_NO_MIPS);
        if (!m.blob) {
            LogMsg(LOG_WARNING, "Shadow blob texture %u missing", SHADOW_BLOB_TEXTURE_FILE);
            m.blob = GrTextureCreateSolidEx(0xFF808080, GR_TEXTURE_NO_MIPS);
        }
    }
    return m.blob;
}

bool RenderToTexture() {
    return GrDeviceExists() && (GrDeviceGetMetric(nullptr, GR_METRIC_DEVICE_CAPS) & SHADOW_DEVICE_CAPS_RTT);
}

Shadow* From(HShadow h) {
    return static_cast<Shadow*>(HandleLookup(h, 0));
}

// Clearing the slot makes a second call harmless to the free list, which would otherwise hold an
// index twice. The group is left set, and callers reset it themselves.
void ReleaseSlot(Shadow* s) {
    if (s->group >= 0 && s->slot >= 0 && (size_t)s->group < M().groups.size())
        M().groups[(size_t)s->group].freeIndices.push_back(s->slot);
    s->slot = -1;
}

// Pops a free slot of the group; false when it has none.
bool PopSlot(Shadow* s, int32_t group) {
    // The old values are overwritten without being returned to the pool, so ReleaseSlot must come
    // first for a shadow that holds a slot.
    s->group = -1;
    s->slot = -1;
    if (group < 0 || (size_t)group >= M().groups.size())
        return false;
    Group& g = M().groups[(size_t)group];
    if (g.freeIndices.empty())
        return false;
    s->group = group;
    s->slot = g.freeIndices.back();
    g.freeIndices.pop_back();
    return true;
}

HGrTexture SlotTexture(const Shadow* s) {
    if (s->group < 0 || s->slot < 0)
        return Blob();
    return M().groups[(size_t)s->group].textures[(size_t)s->slot];
}

void ShowTexture(Shadow* s) {
    if (s->overlay)
        MapOverlaySetLayerTexture(s->overlay, 0, SlotTexture(s));
}

void BlobOverlay(Shadow* s) {
    // A blob radius of 40 gives an overlay radius of 30; from 200 upwards the cap of 150 holds.
    const float r = std::min(s->size.blobRadius * 0.75f, kLargeRadius);
    if (s->overlay) {
        MapOverlaySetRadius(s->overlay, r);
        MapOverlaySetLayerTexture(s->overlay, 0, Blob());
        return;
    }
    const HGrTexture t = Blob();
    s->overlay = MapOverlayCreateSized(r, 1, &t, &kOverlayMode);
}

// Grows the covered area at once and shrinks it late, so an animated character does not resize its
// overlay every frame. A radius of 30 on a fresh shadow gives 40; 38 then fits, and 41 makes it
// 51.
void UpdateExtents(Shadow* s, const std::vector<HGrModel>& models) {
    float r = 0;
    float z[2] = {s->position.z, s->position.z};
    if (!models.empty())
        GrModelsGetBoundingCylinder((uint32_t)models.size(), models.data(), s->position.x, s->position.y, &r, z);
    // Height runs towards smaller z, so the lower bound of the cylinder is the top of the model.
    float h = s->position.z - z[0];
    // A model far off its place or with broken bounds must not stretch the
    // overlay without end.
    r = std::isfinite(r) ? std::clamp(r, 0.0f, kLargeRadius) : 0;
    h = std::isfinite(h) ? std::clamp(h, 0.0f, kLargeHeight) : 0;
    if (s->reinit) {
        s->extentRadius = s->extentHeight = 0;
        s->reinit = false;
    }
    bool changed = false;
    if (r > s->extentRadius) {
        s->extentRadius = r + kMargin;
        changed = true;
    }
    if (h > s->extentHeight) {
        s->extentHeight = h + kMargin;
        changed = true;
    }
    if (!changed) {
        s->maxRadius = std::max(s->maxRadius, r);
        s->maxHeight = std::max(s->maxHeight, h);
        if (++s->stillFrames < kShrinkFrames)
            return;
        // No growth for 500 updates: the extents fall to the largest values seen meanwhile,
        // without the margin.
        s->extentRadius = s->maxRadius;
        s->extentHeight = s->maxHeight;
    }
    s->maxRadius = s->maxHeight = 0;
    s->stillFrames = 0;
    const float w = s->extentRadius;
    // The sun stands on the negative x side, so the shadow stretches towards positive x by height
    // times cotangent. Radius 50 and height 100 at 45 degrees cover x from -50 to 150.
    const MathRect rect = {-w, -w, w + s->extentHeight * M().cotE, w};
    if (s->overlay) {
        MapOverlaySetRect(s->overlay, rect);
        return;
    }
    if (rect.x1 <= rect.x0 || rect.y1 <= rect.y0)
        return;
    const HGrTexture t = SlotTexture(s);
    s->overlay = MapOverlayCreateRect(rect, 1, &t, &kOverlayMode);
}

void MoveOverlay(Shadow* s, int32_t plane) {
    if (!s->overlay)
        return;
    // The facing is constant, so the rectangle does not turn with the character and keeps pointing
    // away from the sun.
    static const float kFacing[2] = {0, 1};
    MapOverlayUpdate(s->overlay, {s->position.x, s->position.y, plane, 0}, kFacing);
}

int32_t Preference() {
    return M().prefSource ? M().prefSource(SHADOW_PREF_ENUM) : (int32_t)M().quality;
}

// The factor the overlay fades by; 0 hides it for the frame.
float Visibility(Shadow* s, float seconds, float distance) {
    float factor = ShadowDistanceFactor(distance, Preference());
    if (s->fadeRate != 0) {
        s->fade = std::clamp(s->fade - s->fadeRate * (std::isfinite(seconds) ? seconds : 0), 0.0f, 1.0f);
        // Clearing inTransition is the signal ShadowStep waits for. With the rate at 0 the fade no
        // longer holds the shadow dark, so ShadowStep should run before the next update.
        if (s->fade == 0 || s->fade == 1) {
            s->fadeRate = 0;
            s->inTransition = false;
        }
        factor = std::min(factor, s->fade);
    }
    if (s->leaveRate != 0) {
        s->leave = std::clamp(s->leave - s->leaveRate * (std::isfinite(seconds) ? seconds : 0), 0.0f, 1.0f);
        if (s->leave == 0)
            s->leaveRate = 0;
    }
    factor = std::min(factor, s->leave);
    if (s->overlay) {
        MapLightValues light;
        MapGetLight(0, &light);
        uint8_t rgba[4];
        ShadowColor(light.ambient, light.ambientIntensity, light.diffuse, light.diffuseIntensity,
                    std::max(factor, 0.0f), rgba);
        MapOverlaySetColor(s->overlay, rgba);
    }
    return factor;
}

// Renders the models as seen from the sun into the shared target, then copies that into the
// texture of the overlay's layer. The overlay is moved first, so it follows the character even
// when there is no device or target to draw with.
void Render(Shadow* s, const std::vector<HGrModel>& models, int32_t plane) {
    Module& m = M();
    MoveOverlay(s, plane);
    if (!GrDeviceExists() || !m.target)
        return;
    GrDevicePushState(nullptr);
    const uint32_t white = 0xFFFFFFFF;
    // The haze begins at 1/1024, the depth at which MakeTarget places the copy quad. The two
    // values belong together.
    GrDeviceSetHaze(nullptr, &white, 0.0009765625f, 1.0009766f);
    UpdateExtents(s, models);
    const float w = s->extentRadius, h = s->extentHeight;
    // Half of the overlay's length as the sun sees it, so the picture fills the rectangle exactly.
    // With radius 50 and height 100 at 45 degrees this is 70.7, and the 200 long rectangle seen at
    // that angle measures 141.4.
    const float half = w * m.sinE + m.cosE * h / 2;
    const float zc = s->position.z - h / 2;
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    // The camera operations multiply into their stacks: the sun's box and
    // look-at start afresh, not on top of the frame's camera.
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    const float ortho[4] = {-half, -w, half, w};
    GrTransformOrthoRect(GR_TRANSFORM_PROJECTION, ortho, 25000);
    // The eye is 12500 from the middle of the body, half of the projection's depth of 25000, so
    // the model lies midway between the planes.
    const Coord3f eye = {s->position.x - m.cosE * 12500, s->position.y, zc - m.sinE * 12500};
    const Coord3f at = {s->position.x, s->position.y, zc}, up = {0, 1, 0};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &at, &up);
    if (!models.empty())
        GrModelsSetFrustum((uint32_t)models.size(), models.data());

    const uint32_t black = 0;
    GrDeviceSetRenderTargetTexture(nullptr, m.target, 0);
    GrDeviceBeginSubFrame(nullptr, GR_CLEAR_TARGET, &black);
    // The inset leaves about 2.6 of the target's 256 texels cleared along each edge, which keeps
    // the silhouette off the border.
    const float viewport[4] = {0.01015625f, 0.01015625f, 0.9898437f, 0.9898437f};
    GrDeviceSetViewport(nullptr, viewport);
    if (!models.empty())
        GrDeviceRenderModels(nullptr, (uint32_t)models.size(), models.data(), 0);
    GrDeviceEndSubFrame(nullptr);

    // The getter's handle is a reference of its own and is closed after the copy.
    HGrTexture slot = s->overlay ? MapOverlayGetLayerTexture(s->overlay, 0) : nullptr;
    if (slot) {
        GrDeviceSetRenderTargetTexture(nullptr, slot, 0);
        const float full[4] = {0, 0, 1, 1};
        GrDeviceSetViewport(nullptr, full);
        GrDeviceRenderModels(nullptr, 1, &m.copyModel, 0);
        GrDeviceEndSubFrame(nullptr);
        HandleClose(slot);
    }
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrDevicePopState(nullptr);
}

void FreeTarget() {
    Module& m = M();
    HandleCloseSafe(m.copyModel);
    HandleCloseSafe(m.copyMaterial);
    HandleCloseSafe(m.target);
    m.copyModel = nullptr;
    m.copyMaterial = nullptr;
    m.target = nullptr;
}

void MakeTarget() {
    Module& m = M();
    // An existing target is kept, so both ShadowInitialize and ShadowSetQuality can call this
    // freely.
    if (m.target || !RenderToTexture())
        return;
    const Coord2u dims = {256, 256};
    m.target = GrTextureCreateRenderTarget(&dims, 0);
    if (!m.target)
        return;
    const uint32_t op = GR_TEXOP_LOAD;
    m.copyMaterial = GrMaterialCreate(1, &m.target, &op, nullptr, nullptr, nullptr, 0, 1);
    // Corners in clip coordinates: a square of side 2 one unit deep stands
    // for the identity projection (which would be taken for a perspective
    // one, w = z).
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    const float square[4] = {-1, -1, 1, 1};
    GrTransformOrthoRect(GR_TRANSFORM_PROJECTION, square, 1.0f);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    // Without normals: the copy takes the target's texels as they are,
    // unlit. It lies 1/1024 deep, on the near plane, where the white haze
    // of the shadow pass has not begun.
    constexpr float d = 1.0f / 1024;
    const float x0 = -1 - d, x1 = 1 - d, y0 = -1 + d, y1 = 1 + d;
    const float vertices[] = {x0, y1, d, 0, 0, x1, y1, d, 1, 0, x1, y0, d, 1, 1, x0, y0, d, 0, 1};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, indices, 0);
    HGrGeometry geometry = (HGrGeometry)geoset;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    m.copyModel = geoset ? GrModelCreate(1, &geometry, &m.copyMaterial, nullptr, nullptr) : nullptr;
    HandleCloseSafe(geoset);
    if (m.copyModel) {
        GrModelSetTransform(m.copyModel, 0);
        GrModelSetFrustum(m.copyModel);
    }
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

// The focus shadow gets key 0 and the rest at least 0.0001, so it stays first even when another
// stands on the same spot. A distance that is not finite sorts last.
void SortByDistance(const Coord3f& focus) {
    for (Shadow* s : M().all) {
        const float dx = s->position.x - focus.x, dy = s->position.y - focus.y, dz = s->position.z - focus.z;
        const float key = dx * dx + dy * dy + dz * dz + 0.0001f;
        s->sortKey = s->focus ? 0 : (std::isfinite(key) ? key : HUGE_VALF);
    }
    // A stable sort keeps equally distant shadows in their former order, so they do not trade
    // slots on every pass.
    std::stable_sort(M().all.begin(), M().all.end(),
                     [](const Shadow* a, const Shadow* b) { return a->sortKey < b->sortKey; });
}

// Drops the planned swaps without undoing the fades, which Visibility carries on to their end.
void EndTransition() {
    for (Shadow* s : M().transition) {
        s->inTransition = false;
        s->pendingGroup = -1;
    }
    M().transition.clear();
    for (Group& g : M().groups)
        g.promised = 0;
}

// Gives the slots to the nearest shadows at once, without fading. Slots are taken back from
// everyone who loses or changes one before any is handed out: with a single slot, a new focus
// shadow is queued, the former holder releases, and then the new one finds the slot free.
void AssignByDistance(const Coord3f& focus) {
    Module& m = M();
    EndTransition();
    SortByDistance(focus);
    std::vector<std::pair<Shadow*, int32_t>> queued;
    size_t next = 0;
    for (size_t gi = 0; gi < m.groups.size(); ++gi) {
        const size_t end = std::min(m.all.size(), next + m.groups[gi].textures.size());
        for (; next < end; ++next) {
            Shadow* s = m.all[next];
            if (s->group == (int32_t)gi && s->slot >= 0)
                continue;
            ReleaseSlot(s);
            s->group = -1;
            s->reinit = true;
            queued.push_back({s, (int32_t)gi});
        }
    }
    // Whatever is left after the pool's capacity falls back to the blob.
    for (; next < m.all.size(); ++next) {
        Shadow* s = m.all[next];
        if (s->group < 0)
            continue;
        ReleaseSlot(s);
        s->group = -1;
        s->reinit = true;
        ShowTexture(s);
    }
    for (auto& [s, g] : queued) {
        PopSlot(s, g);
        ShowTexture(s);
    }
}

void BuildGroups() {
    Module& m = M();
    // Without render-to-texture support every quality counts as 0, and qualities 0 and 1 have no
    // pool either.
    const uint32_t want = RenderToTexture() && m.quality >= 2 ? m.quality : 0;
    const uint32_t have = m.groups.empty() ? 0 : m.configured;
    if (want == have)
        return;
    // The overlays are switched to the blob before the pool's textures are closed below, so none
    // keeps showing a slot that is going away.
    for (Shadow* s : m.all) {
        ReleaseSlot(s);
        s->group = s->slot = -1;
        s->reinit = true;
        ShowTexture(s);
    }
    EndTransition();
    for (Group& g : m.groups)
        for (HGrTexture t : g.textures)
            HandleClose(t);
    m.groups.clear();
    m.configured = want;
    uint32_t count = 0, dim = 0;
    switch (want) {
    case 2: count = 1, dim = 128; break;
    case 3: count = 9, dim = 128; break;
    case 4: count = 32, dim = 256; break;
    default: return;
    }
    Group g;
    g.dim = dim;
    const Coord2u dims = {dim, dim};
    for (uint32_t i = 0; i < count; ++i) {
        // A failed creation ends the loop and leaves a smaller pool with the textures made so far.
        HGrTexture t = GrTextureCreateRenderTarget(&dims, 0);
        if (!t)
            break;
        g.textures.push_back(t);
    }
    // Pushed in descending order so that slot 0 is on top and taken first.
    for (int32_t i = (int32_t)g.textures.size(); i-- > 0;)
        g.freeIndices.push_back(i);
    if (!g.textures.empty())
        GrDevicePrefetchTextures(nullptr, (uint32_t)g.textures.size(), g.textures.data());
    m.groups.push_back(std::move(g));
}

Shadow::~Shadow() {
    Module& m = M();
    HandleCloseSafe(overlay);
    // Returns the slot to the pool, so another shadow can take it.
    ReleaseSlot(this);
    std::erase(m.all, this);
    std::erase(m.transition, this);
}

}  // namespace

// Full strength up to 1000, then a straight fall to 0 at 1500, or at 2500 for preference 4. At
// 1250 that gives 0.5 or about 0.83. The negated comparison also catches NaN, which yields 0.
float ShadowDistanceFactor(float distance, int32_t preference) {
    const float dMax = preference == 4 ? 2500.0f : 1500.0f;
    if (!(distance > 1000))
        return std::isnan(distance) ? 0.0f : 1.0f;
    return std::max(0.0f, (dMax - distance) / (dMax - 1000));
}

void ShadowColor(const uint8_t shadowBgra[4], float baseStrength, const uint8_t lightBgra[4], float intensity,
                 float factor, uint8_t rgbaOut[4]) {
    const float y = 0.21267f * lightBgra[2] + 0.71516f * lightBgra[1] + 0.072169f * lightBgra[0];
    float strength = std::min(0.75f, baseStrength + 1 - y * intensity / 255);
    if (!std::isfinite(strength))
        strength = 0;
    strength = std::max(strength, 0.0f);
    factor = std::isfinite(factor) ? std::clamp(factor, 0.0f, 1.0f) : 0;
    const uint8_t rgb[3] = {shadowBgra[2], shadowBgra[1], shadowBgra[0]};
    for (int i = 0; i < 3; ++i)
        rgbaOut[i] = (uint8_t)std::lround((255 - rgb[i] * strength) * factor);
    rgbaOut[3] = 255;
}

void ShadowSetPrefSource(int32_t (*getEnum)(uint32_t)) {
    M().prefSource = getEnum;
}

void ShadowInitialize() {
    Module& m = M();
    MapLightValues light;
    MapGetLight(1, &light);
    // The clamp also keeps the sine away from 0, by which the cotangent is divided.
    const float e = std::isfinite(light.sunAngle) ? std::clamp(light.sunAngle, kMinElevation, kMaxElevation)
                                                  : kMinElevation;
    m.sinE = std::sin(e);
    m.cosE = std::cos(e);
    m.cotE = m.cosE / m.sinE;
    if (m.quality >= 2)
        MakeTarget();
    BuildGroups();
    m.initialised = true;
}

void ShadowShutdown() {
    Module& m = M();
    EndTransition();
    // Shadows may outlive the module's textures. With their slots forgotten, their destructors
    // find nothing to return to a pool that is gone.
    for (Shadow* s : m.all) {
        s->group = s->slot = -1;
    }
    for (Group& g : m.groups)
        for (HGrTexture t : g.textures)
            HandleClose(t);
    m.groups.clear();
    m.configured = 0;
    HandleCloseSafe(m.blob);
    m.blob = nullptr;
    FreeTarget();
    m.initialised = false;
}

void ShadowSetQuality(uint32_t quality) {
    ASSERTMSG(quality <= SHADOW_QUALITY_MAX, "No valid case for switch variable 'value'");
    Module& m = M();
    if (quality == m.quality)
        return;
    m.quality = quality;
    if (quality < 2)
        FreeTarget();
    else if (m.initialised)
        MakeTarget();
    if (m.initialised)
        BuildGroups();
    if (!m.all.empty() && !m.groups.empty()) {
        // Around the focus character, as at its creation.
        Coord3f focus = {0, 0, 0};
        for (const Shadow* s : m.all)
            if (s->focus)
                focus = s->position;
        AssignByDistance(focus);
    }
}

uint32_t ShadowGetQuality() {
    return M().quality;
}

namespace {

// Collects the graphics models of the shadowed model, animating it when the
// caller gave a model rather than models already animated.
using Animate = std::function<void(std::vector<HGrModel>*)>;

HShadow CreateWith(const ShadowModelSize& size, const Animate& animate, const Coord3f& position, bool focus) {
    Module& m = M();
    Shadow* s = new Shadow();
    s->position = position;
    s->focus = focus;
    s->size = size;
    s->small = !(size.radius >= kLargeRadius || size.height >= kLargeHeight || std::isnan(size.radius) ||
                 std::isnan(size.height));
    // A newcomer takes a slot only beyond those promised to a running transition. With three free
    // and three promised it starts as a blob, so ShadowStep still finds its slots.
    if (s->small) {
        for (size_t gi = 0; gi < m.groups.size(); ++gi)
            if (m.groups[gi].freeIndices.size() > m.groups[gi].promised && PopSlot(s, (int32_t)gi))
                break;
    }
    if (s->slot < 0) {
        BlobOverlay(s);
    } else {
        std::vector<HGrModel> models;
        animate(&models);
        UpdateExtents(s, models);
    }
    if (s->small)
        m.all.push_back(s);
    HShadow h = (HShadow)HandleCreate(s, "HShadow", 0, nullptr, nullptr);
    // The focus character does not wait for a transition; it takes a slot from a farther shadow
    // right away if the pool has any.
    if (focus && s->small)
        AssignByDistance(position);
    return h;
}

// The model is animated only when its shadow is rendered: rendered tells
// the caller that it was, and the caller animates it otherwise.
void UpdateWith(HShadow shadow, const Animate& animate, const Coord3f& position, int32_t plane, float seconds,
                float distance, bool* rendered) {
    Shadow* s = From(shadow);
    *rendered = false;
    // Positions come from the server's agents: a broken one shows nothing
    // rather than a shadow (and a sun view) somewhere off the map. Its fades
    // go on, or a change of pool waiting for it would wait for ever.
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) {
        Visibility(s, seconds, NAN);
        if (s->overlay)
            MapOverlayHide(s->overlay);
        return;
    }
    // Stored only once it is known to be finite, so sorting keeps using the last good position.
    s->position = position;
    if (!(Visibility(s, seconds, distance) > 0)) {
        if (s->overlay)
            MapOverlayHide(s->overlay);
        return;
    }
    if (s->overlay)
        MapOverlayShow(s->overlay);
    // A blob needs no model, so nothing is animated here and rendered stays false.
    if (s->slot < 0) {
        if (s->reinit) {
            BlobOverlay(s);
            s->reinit = false;
        }
        MoveOverlay(s, plane);
        return;
    }
    std::vector<HGrModel> models;
    animate(&models);
    // Rendered becomes true even if Render leaves early, because animate has run by now and a
    // second run would advance the model twice.
    Render(s, models, plane);
    *rendered = true;
}

}  // namespace

HShadow ShadowCreateFor(const ShadowModelSize& size, const std::vector<HGrModel>& models, const Coord3f& position,
                        bool focus) {
    return CreateWith(size, [&](std::vector<HGrModel>* out) { *out = models; }, position, focus);
}

HShadow ShadowCreate(HModel model, const Coord3f& position, bool focus) {
    float a = 0, b = 0, c = 0, a1 = 0, b1 = 0, c1 = 0;
    ModelGetBoundingCylinder(model, 0, &a, &b, &c);
    ModelGetBoundingCylinder(model, 1, &a1, &b1, &c1);
    const float scale = ModelGetScale(model);
    // Bounding cylinder 0 supplies the first two values and cylinder 1 the last, each multiplied
    // by the model's scale.
    const ShadowModelSize size = {a * scale, (b - c) * scale, a1 * scale};
    // The model keeps the graphics models it queues.
    return CreateWith(size, [&](std::vector<HGrModel>* out) { ModelAnimate(model, 0, out, 0); }, position, focus);
}

void ShadowUpdateModels(HShadow shadow, const std::vector<HGrModel>& models, const Coord3f& position, int32_t plane,
                        float seconds, float distance, bool* rendered) {
    UpdateWith(shadow, [&](std::vector<HGrModel>* out) { *out = models; }, position, plane, seconds, distance,
               rendered);
}

void ShadowUpdate(HShadow shadow, HModel model, const Coord3f& position, int32_t plane, float seconds, float speed,
                  float distance, bool* rendered) {
    // Speed scales the animation alone; the fades get the unscaled seconds.
    UpdateWith(shadow, [&](std::vector<HGrModel>* out) { ModelAnimate(model, seconds * speed, out, 6); }, position,
               plane, seconds, distance, rendered);
}

// Two seconds give a rate of 0.5 per second. Zero, negative or NaN seconds give rate 0 with leave
// back at 1, which cancels an earlier fade instead of hiding the shadow.
void ShadowFadeOut(HShadow shadow, float seconds) {
    Shadow* s = From(shadow);
    s->leave = 1.0f;
    const float rate = 1 / seconds;
    s->leaveRate = seconds > 0 && std::isfinite(rate) ? rate : 0;
}

void ShadowUpdateAll(AgentId focus) {
    const AvView* v = focus ? ManagerFindAgent(focus) : nullptr;
    // Without a focus view, distances are measured from the map's origin.
    ShadowUpdateAllAt(v ? v->m_position : Coord3f{0, 0, 0});
}

// Plans the slot changes and moves nothing yet. If the tenth shadow of a pool of nine comes closer
// than the ninth, both enter the transition, one slot is promised, and both fade out over a
// quarter of a second. Calls during a transition do nothing.
void ShadowUpdateAllAt(const Coord3f& focus) {
    Module& m = M();
    if (!m.transition.empty() || m.groups.empty())
        return;
    SortByDistance(focus);
    size_t next = 0;
    for (size_t gi = 0; gi < m.groups.size(); ++gi) {
        Group& g = m.groups[gi];
        g.promised = 0;
        const size_t end = std::min(m.all.size(), next + g.textures.size());
        for (; next < end; ++next) {
            Shadow* s = m.all[next];
            if (s->group == (int32_t)gi)
                continue;
            m.transition.push_back(s);
            ++g.promised;
            s->fade = 1.0f;
            s->fadeRate = kTransitionRate;
            s->inTransition = true;
            s->pendingGroup = (int32_t)gi;
        }
    }
    for (; next < m.all.size(); ++next) {
        Shadow* s = m.all[next];
        if (s->group < 0)
            continue;
        m.transition.push_back(s);
        s->fade = 1.0f;
        s->fadeRate = kTransitionRate;
        s->inTransition = true;
        s->pendingGroup = -1;
    }
}

void ShadowStep() {
    Module& m = M();
    // Asking the front shadow is enough to time the swap, as all entries began in one call with
    // the same fade and rate.
    if (m.transition.empty() || m.transition.front()->inTransition)
        return;
    // Slots are released before any is taken, so a swap between two
    // shadows finds both free.
    for (Shadow* s : m.transition) {
        ReleaseSlot(s);
        s->group = -1;
        s->reinit = true;
    }
    for (Shadow* s : m.transition) {
        PopSlot(s, s->pendingGroup);
        s->pendingGroup = -1;
        s->inTransition = false;
        s->fade = 0;
        // The negative rate brings the shadow back from 0 with its new texture. inTransition is
        // already false, so a new plan may start during this fade-in.
        s->fadeRate = -kTransitionRate;
        ShowTexture(s);
    }
    m.transition.clear();
    for (Group& g : m.groups)
        g.promised = 0;
}

void ShadowGetState(HShadow shadow, ShadowState* out) {
    const Shadow* s = From(shadow);
    *out = {s->group, s->slot, s->pendingGroup, s->inTransition, s->fade, s->fadeRate,
            s->extentRadius, s->extentHeight, s->overlay};
}

void ShadowGetSun(float out[3]) {
    out[0] = M().sinE;
    out[1] = M().cosE;
    out[2] = M().cotE;
}

std::vector<HGrTexture> ShadowGetGroupTextures(uint32_t group) {
    if (group >= M().groups.size())
        return {};
    // The list is a copy but the handles remain the pool's; BuildGroups and ShadowShutdown close
    // them.
    return M().groups[group].textures;
}

HGrTexture ShadowGetTarget() {
    return M().target;
}

HGrTexture ShadowGetBlobTexture() {
    // This call loads the blob if no shadow has needed it yet.
    return Blob();
}
