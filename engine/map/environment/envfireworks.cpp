// The show: spawners that start emitters, emitters that add particles, and
// the particles drawn as camera-facing quads into the layers' dynasets.
#include "engine/map/environment/envfireworks.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/handle.h"
#include "base/rtl/random.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grfx.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtransform.h"
#include "engine/map/environment/envfireworksint.h"

namespace {

constexpr float PI = 3.14159265358979f;
// Must describe the same layout as Vertex, since the dynasets are created with this value and then
// filled through that type.
constexpr uint32_t VERTEX_FVF = 0x109;
constexpr uint32_t WHITE = 0xFFFFFFFFu;
// The top byte is the alpha: 0x30 is 48 of 255, the most a trail puff reaches.
constexpr uint32_t TRAIL_COLOR = 0x30FFFFFFu;
constexpr float LIGHT_FACTOR = 2.0f;

// ARGB, one row per kind of show. EnvFireworksColors hands out a row and the bursts index it
// modulo 6, so both rows need six entries.
const uint32_t COLORS[2][6] = {
    {0xFF10F7FF, 0xFF0096E9, 0xFF00D3FF, 0xFFEE4500, 0xFFC82900, 0xFFF79E00},
    {0xFF21875A, 0xFF07FFE6, 0xFF4CC83F, 0xFF298906, 0xFF2CB983, 0xFFA36990},
};
const uint32_t LAYER_OPS[FIREWORKS_LAYERS] = {4, 4, 7, 4};
const uint32_t LAYER_SORT[FIREWORKS_LAYERS] = {10, 10, 9, 10};
// Spawner i: seconds until the next one are r2 (a + (b - a) r1).
const float SPAWN_A[FIREWORKS_SPAWNERS] = {5.0f, 3.0f, 3.0f};
// For spawner 0 with r1 = r2 = 0.5 the wait is 0.5 * (5 + (1 - 5) * 0.5) = 1.5 seconds.
const float SPAWN_B[FIREWORKS_SPAWNERS] = {1.0f, 0.25f, 0.5f};

// Kept by the emitter base class's constructor and destructor, so the cap tested in
// EnvFireworksUpdate is shared by all shows.
uint32_t s_liveEmitters;

struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

Coord3f Add(const Coord3f& a, const Coord3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Coord3f Scale(const Coord3f& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// A zero vector comes back unchanged instead of dividing by zero; EnvFireworksUpdate relies on
// that to detect a view without a usable axis.
Coord3f Unit(const Coord3f& a) {
    const float length = std::sqrt(Dot(a, a));
    return length > 0.0f ? Scale(a, 1.0f / length) : a;
}

// The C runtime's rand() as the effects have it: 15 bits.
float RandSigned() {
    // Maps 0 to -1 and 32767 to 1.
    return (float)IGrFxRandom() * 2.0f / 32767.0f - 1.0f;
}

// Not of unit length: callers pass it through Unit. A draw shorter than 0.1 is replaced by
// straight up, so the result always has a direction.
Coord3f RandomDirection() {
    Coord3f d;
    d.x = RandSigned();
    d.y = RandSigned();
    d.z = RandSigned();
    if (Dot(d, d) < 0.01f)
        return {0.0f, 0.0f, -1.0f};
    return d;
}

// In the half of the sky where y <= 0, above the horizon (z grows down).
Coord3f RandomSkyPoint() {
    // Angles from -PI to 0 have a sine of at most 0, which keeps y <= 0. The horizontal part has
    // the full radius whatever e is, so the points lie on an upright half cylinder, about 2738 to
    // 13349 units high.
    const float a = RandomFloatRange(-PI, 0.0f);
    const float e = RandomFloatRange(PI / 16.0f, 2.0f * PI / 5.0f);
    return {std::cos(a) * FIREWORKS_SKY_RADIUS, std::sin(a) * FIREWORKS_SKY_RADIUS,
            -std::sin(e) * FIREWORKS_SKY_RADIUS};
}

// Drops the particle when the layer is full. At most one particle in the show carries the light:
// the first to ask while it is free gets it. The claim comes after the size test, because a
// dropped particle would never expire and so never give the light back.
void AddParticle(EnvFireworks* show, uint32_t layer, FireworksParticle p, bool wantsLight) {
    std::vector<FireworksParticle>& particles = show->particles[layer];
    if (particles.size() >= FIREWORKS_MAX_PARTICLES)
        return;
    p.carriesLight = 0;
    if (wantsLight && !show->lightOn) {
        show->lightOn = 1;
        p.carriesLight = 1;
    }
    particles.push_back(p);
}

FireworksParticle Particle(const Coord3f& at, const Coord3f& velocity, float lifetime, float sizeStart,
                           float sizeEnd, uint32_t color, float fadeIn, float hold) {
    // Filled by position, so it has to follow the field order of FireworksParticle; the zeros are
    // the acceleration, the age and carriesLight.
    return {at, velocity, {0, 0, 0}, 0.0f, lifetime, sizeStart, sizeEnd, color, 0, fadeIn, hold};
}

// Done after one update: it adds a single particle that asks for the light, and returns false.
class Flash : public FireworksEmitter {
public:
    bool Update(EnvFireworks* show, float) override {
        AddParticle(show, 0, Particle(RandomSkyPoint(), {0, 0, 0}, 0.6f, 250.0f, 5000.0f, WHITE, 0.1f, 0.0f), true);
        return false;
    }
};

// A shell that climbs to its target in FIREWORKS_RISE_TIME, leaving a trail in layer 2, and then
// bursts once, as a ring in layer 0 or a sphere in layer 1.
class Burst : public FireworksEmitter {
public:
    explicit Burst(bool ring) : m_ring(ring) {
        m_target = RandomSkyPoint();
        // Straight below the target at z 0, so the climb is vertical.
        m_start = {m_target.x, m_target.y, 0.0f};
    }
    bool Update(EnvFireworks* show, float seconds) override {
        m_age += seconds;
        // Clamped so that a long step bursts at the target and not beyond it.
        const float t = std::min(1.0f, m_age / FIREWORKS_RISE_TIME);
        const Coord3f at = Add(m_start, Scale(Add(m_target, Scale(m_start, -1.0f)), t));
        m_trail += seconds;
        // At most one puff per update, once more than 0.025 seconds have gathered. The surplus is
        // dropped, so at steps of 1/60 second a puff comes every second update.
        if (m_trail > FIREWORKS_RISE_TIME / 40.0f) {
            m_trail = 0.0f;
            AddParticle(show, 2, Particle(at, {0, 0, 0}, 2.0f, 100.0f, 2000.0f, TRAIL_COLOR, 0.1f, 0.4f), false);
        }
        if (m_age < FIREWORKS_RISE_TIME)
            return true;
        if (m_ring)
            Ring(show, at);
        else
            Sphere(show, at);
        return false;
    }

private:
    // r drives both the star speed and the size of the central flash: 0.5 gives a speed of 1850
    // and a final size of 5750.
    static void Ring(EnvFireworks* show, const Coord3f& at) {
        const float r = RandomFloat();
        const float speed = 1200.0f + (2500.0f - 1200.0f) * r;
        const Coord3f axis = Unit(RandomDirection());
        const float fadeIn = RandomFloatRange(0.05f, 0.15f);
        const float hold = RandomFloatRange(0.0f, 0.6f);
        AddParticle(show, 0, Particle(at, {0, 0, 0}, 0.6f, 250.0f, 4000.0f + 3500.0f * r, WHITE, fadeIn, hold),
                    false);
        const uint32_t color = EnvFireworksColors(show->type)[IGrFxRandom() % 6];
        for (uint32_t i = 0; i < 60; ++i) {
            if (i == 59) {
                // The last of the 60 has no size and no speed: it draws nothing visible but asks
                // for the light, so the glow stays at the burst's centre for its 2 seconds.
                AddParticle(show, 0, Particle(at, {0, 0, 0}, 2.0f, 0.0f, 0.0f, color, 0.1f, 0.3f), true);
                break;
            }
            Coord3f d = Unit(RandomDirection());
            // A direction close to the axis leaves little once its axis part is removed, so it is
            // drawn again, once.
            if (Dot(d, axis) >= 0.95f)
                d = Unit(RandomDirection());
            // Removing the part along the axis puts every star in the plane across it; with one
            // common speed they form a ring.
            d = Unit(Add(d, Scale(axis, -Dot(d, axis))));
            AddParticle(show, 0, Particle(at, Scale(d, speed), 2.0f, 100.0f, 500.0f, color, 0.1f, 0.3f), false);
        }
    }
    // 99 stars leave at 2000 units a second in random directions, reaching 4000 units in their 2
    // seconds; the hundredth is the sizeless light carrier, as in Ring.
    static void Sphere(EnvFireworks* show, const Coord3f& at) {
        const uint32_t color = EnvFireworksColors(show->type)[IGrFxRandom() % 6];
        for (uint32_t i = 0; i < 100; ++i) {
            if (i == 99) {
                AddParticle(show, 1, Particle(at, {0, 0, 0}, 2.0f, 0.0f, 0.0f, color, 0.1f, 0.3f), true);
                break;
            }
            const Coord3f v = Scale(Unit(RandomDirection()), 2000.0f);
            AddParticle(show, 1, Particle(at, v, 2.0f, 100.0f, 1000.0f, color, 0.1f, 0.3f), false);
        }
    }

    bool m_ring;
    Coord3f m_start{}, m_target{};
    float m_age = 0.0f;
    float m_trail = 0.0f;
};

// Spawner 0 makes flashes, 1 ring bursts and 2 sphere bursts; the indices match SPAWN_A and
// SPAWN_B.
std::unique_ptr<FireworksEmitter> MakeEmitter(uint32_t spawner) {
    if (spawner == 0)
        return std::make_unique<Flash>();
    return std::make_unique<Burst>(spawner == 1);
}

void DarkLight(EnvFireworks* show) {
    const uint8_t black[3] = {0, 0, 0};
    if (show->light)
        GrLightSetDiffuse(show->light, black, 0.0f);
}

// t, fadeIn and hold are shares of the lifetime. With fadeIn 0.1 and hold 0.3 the factor is 0.5 at
// t = 0.05, 1 from 0.1 up to 0.4, 0.5 at 0.7 and 0 at 1. The two tests also keep a zero fadeIn, or
// a sum of 1, from dividing by zero.
float AlphaFactor(const FireworksParticle& p, float t) {
    if (p.fadeIn > 0.0f && t < p.fadeIn)
        return t / p.fadeIn;
    const float e = p.fadeIn + p.hold;
    if (t >= e)
        return e < 1.0f ? 1.0f - (t - e) / (1.0f - e) : 0.0f;
    return 1.0f;
}

// Made at the show's first update: a show started while a map loads, or
// without a device, runs but has nothing to draw with.
void CreateGraphics(EnvFireworks* show) {
    // Set before the device test, so creation is tried once only.
    show->graphicsMade = 1;
    if (!GrDeviceExists())
        return;
    const uint8_t black[3] = {0, 0, 0};
    // Black until a particle carries the light.
    show->light = GrLightCreate(0, black, 0.0f);
    const Coord3f down{0.0f, 0.0f, 1.0f};
    if (show->light)
        GrLightSetDirection(show->light, &down, 0);
    HGrGeometry geometry[FIREWORKS_LAYERS];
    HGrMaterial materials[FIREWORKS_LAYERS];
    for (uint32_t i = 0; i < FIREWORKS_LAYERS; ++i) {
        show->dynasets[i] = GrDynasetCreate(VERTEX_FVF, 0);
        geometry[i] = (HGrGeometry)show->dynasets[i];
        HGrTexture texture = GrTextureCreateFromFile(show->textures[i].c_str(), 0);
        const uint32_t flags = 0x1E2;
        materials[i] = GrMaterialCreate(1, &texture, &LAYER_OPS[i], &flags, nullptr, nullptr, 0x1C0, LAYER_SORT[i]);
        HandleCloseSafe(texture);
    }
    show->model = GrModelCreate(FIREWORKS_LAYERS, geometry, materials, nullptr, nullptr);
    for (HGrMaterial material : materials)
        HandleCloseSafe(material);
    if (show->model) {
        // The corners are computed in the sky pass's frame already, so the model is given an
        // identity world transform; the push and pop keep the caller's matrix.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(show->model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
}

}  // namespace

FireworksEmitter::FireworksEmitter() {
    ++s_liveEmitters;
}
FireworksEmitter::~FireworksEmitter() {
    --s_liveEmitters;
}

const uint32_t* EnvFireworksColors(uint32_t type) {
    return COLORS[type == 0 ? 0 : 1];
}

uint32_t EnvFireworksLiveEmitters() {
    return s_liveEmitters;
}

// The texture names are copied, so the caller's strings need not outlive the call. A null texture
// is stored as an empty name.
EnvFireworks* EnvFireworksCreate(const char16_t* const textures[4], const char16_t* soundName, uint32_t type) {
    EnvFireworks* show = new EnvFireworks();
    show->type = type;
    for (uint32_t i = 0; i < FIREWORKS_LAYERS; ++i)
        show->textures[i] = textures[i] ? textures[i] : u"";
    if (soundName)
        show->sound = SndPlay(soundName, 1);
    return show;
}

void EnvFireworksDestroy(EnvFireworks* show) {
    if (!show)
        return;
    // Destroying the emitters also takes them off the process-wide count.
    show->emitters.clear();
    HandleCloseSafe(show->model);
    for (HGrDynaset dynaset : show->dynasets)
        HandleCloseSafe(dynaset);
    HandleCloseSafe(show->light);
    HandleCloseSafe(show->sound);
    delete show;
}

// Old particles age before the emitters run, so one added in this update is drawn at age 0. An
// emitter spawned here gets its first step in the same call.
void EnvFireworksUpdate(EnvFireworks* show, float seconds, const Coord3f&, const Coord3f& viewDir) {
    ASSERTMSG(show, "show");
    if (!show->graphicsMade)
        CreateGraphics(show);
    for (uint32_t i = 0; i < FIREWORKS_SPAWNERS; ++i) {
        // The timers start at 0, so each spawner fires at the first update. A late timer is set
        // anew rather than caught up, giving at most one start per update.
        show->spawnTimer[i] -= seconds;
        if (show->spawnTimer[i] > 0.0f)
            continue;
        const float r1 = RandomFloat();
        const float r2 = RandomFloat();
        show->spawnTimer[i] = r2 * (SPAWN_A[i] + (SPAWN_B[i] - SPAWN_A[i]) * r1);
        std::unique_ptr<FireworksEmitter> emitter = MakeEmitter(i);
        // The new emitter has already counted itself, hence <=. Above the cap it is destroyed at
        // the end of this pass, and its spawner waits out the new time.
        if (s_liveEmitters <= FIREWORKS_MAX_EMITTERS)
            show->emitters.push_back(std::move(emitter));
    }

    // Looking straight up or down (or along no direction at all) leaves no
    // horizontal right: x serves, and up is the sky's up.
    Coord3f r = Unit({viewDir.y, -viewDir.x, 0.0f});
    if (Dot(r, r) == 0.0f)
        r = {1.0f, 0.0f, 0.0f};
    // The cross product of viewDir and r. It is as long as viewDir, so quads are square only for a
    // view direction of length 1. Looking along (0, 1, 0) gives r = (1, 0, 0) and u = (0, 0, -1),
    // which is up.
    Coord3f u{viewDir.y * r.z - viewDir.z * r.y, viewDir.z * r.x - viewDir.x * r.z,
              viewDir.x * r.y - viewDir.y * r.x};
    if (Dot(u, u) == 0.0f)
        u = {0.0f, 0.0f, -1.0f};

    for (std::vector<FireworksParticle>& particles : show->particles)
        for (size_t k = 0; k < particles.size();) {
            FireworksParticle& p = particles[k];
            p.age += seconds;
            if (p.age <= p.lifetime) {
                // Uses the velocity from before this step plus half the step's gain, exact for
                // constant acceleration; the velocity must therefore be updated afterwards.
                p.position = Add(p.position, Scale(Add(p.velocity, Scale(p.acceleration, seconds / 2.0f)), seconds));
                p.velocity = Add(p.velocity, Scale(p.acceleration, seconds));
                ++k;
                continue;
            }
            // Frees the light for the next particle that asks, and darkens it meanwhile.
            if (p.carriesLight) {
                show->lightOn = 0;
                DarkLight(show);
            }
            // The last particle fills the gap and k stays put, so that the moved one is still aged
            // in this pass. Order within a layer is not kept.
            p = particles.back();
            particles.pop_back();
        }

    for (size_t k = 0; k < show->emitters.size();) {
        if (show->emitters[k]->Update(show, seconds)) {
            ++k;
        } else {
            show->emitters.erase(show->emitters.begin() + (ptrdiff_t)k);
        }
    }

    for (uint32_t layer = 0; layer < FIREWORKS_LAYERS; ++layer) {
        const std::vector<FireworksParticle>& particles = show->particles[layer];
        const uint32_t count = (uint32_t)particles.size();
        if (!show->dynasets[layer])
            continue;
        // The bounds hold every corner drawn, so that a quad reaching into
        // the view, or a particle made this update, is never culled.
        Coord3f lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
        Vertex* v = (Vertex*)GrDynasetLockVertices(show->dynasets[layer], count * 4);
        uint16_t* index = GrDynasetLockIndices(show->dynasets[layer], count * 6);
        for (uint32_t k = 0; k < count && v && index; ++k) {
            const FireworksParticle& p = particles[k];
            const float t = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
            const float half = (p.sizeStart + (p.sizeEnd - p.sizeStart) * t) / 2.0f;
            const float f = AlphaFactor(p, t);
            // A trail puff (alpha 48) at f = 0.5 gives floor(48 * 127 / 255) = 23.
            const uint32_t alpha = (uint32_t)std::floor((float)(p.color >> 24) *
                                                        std::floor(255.0f * std::clamp(f, 0.0f, 1.0f)) / 255.0f);
            const uint32_t color = (alpha << 24) | (p.color & 0x00FFFFFFu);
            // Upper left, upper right, lower right, lower left, in step with uv below.
            const Coord3f corners[4] = {Add(p.position, Scale(Add(u, Scale(r, -1)), half)),
                                        Add(p.position, Scale(Add(u, r), half)),
                                        Add(p.position, Scale(Add(r, Scale(u, -1)), half)),
                                        Add(p.position, Scale(Add(r, u), -half))};
            const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (uint32_t c = 0; c < 4; ++c) {
                v[4 * k + c] = {corners[c].x, corners[c].y, corners[c].z, color, uv[c][0], uv[c][1]};
                lo = {std::min(lo.x, corners[c].x), std::min(lo.y, corners[c].y), std::min(lo.z, corners[c].z)};
                hi = {std::max(hi.x, corners[c].x), std::max(hi.y, corners[c].y), std::max(hi.z, corners[c].z)};
            }
            const uint16_t base = (uint16_t)(4 * k);
            // Two triangles sharing the edge between corners 1 and 3; particle 1 gets 4, 5, 7 and
            // 7, 5, 6.
            const uint16_t quad[6] = {base, (uint16_t)(base + 1), (uint16_t)(base + 3), (uint16_t)(base + 3),
                                      (uint16_t)(base + 1), (uint16_t)(base + 2)};
            std::copy(quad, quad + 6, index + 6 * k);
            if (p.carriesLight && show->light) {
                // The viewer is at the origin, so the negated position points from the particle to
                // the viewer. The strength follows the particle's fade, up to LIGHT_FACTOR.
                const Coord3f toward = Unit(Scale(p.position, -1.0f));
                GrLightSetDirection(show->light, &toward, 0);
                const uint8_t rgb[3] = {(uint8_t)(p.color >> 16), (uint8_t)(p.color >> 8), (uint8_t)p.color};
                GrLightSetDiffuse(show->light, rgb, LIGHT_FACTOR * f);
            }
        }
        GrDynasetUnlockVertices(show->dynasets[layer], &lo, &hi);
        GrDynasetUnlockIndices(show->dynasets[layer]);
    }
}

void EnvFireworksRender(EnvFireworks* show, std::vector<HGrModel>* models) {
    ASSERTMSG(show, "show");
    // The list gets the bare handle, which the show still owns, so it has to be used before the
    // show is destroyed.
    if (show->model)
        models->push_back(show->model);
}
