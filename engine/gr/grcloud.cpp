/*
 * Simulates short-lived particles on the CPU and writes them out as triangles or quads. The
 * setters prepare emitters, obstacles and lookup tables by age; GrCloudUpdate then moves the
 * existing particles, lets the switched-on emitters release new ones and turns the box gathered on
 * the way into the bounds. FillBuffers later reads the same particle array and may sort it in
 * place, which is allowed because no code here relies on particle order. The colour and scale
 * tables share one rate, so their setters have to agree on its value.
 */
#include "engine/gr/grcloudint.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeoint.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grperfint.h"
#include "engine/gr/grtransform.h"

namespace {

// A box coordinate this large or larger makes GrCloudUpdate reset the bounds instead of setting
// them.
constexpr float BOUND_LIMIT = 1e6f;
constexpr float TWO_PI = 6.2831853f;

Coord3f Add(const Coord3f& a, const Coord3f& b) {
    return Coord3f{a.x + b.x, a.y + b.y, a.z + b.z};
}

Coord3f Sub(const Coord3f& a, const Coord3f& b) {
    return Coord3f{a.x - b.x, a.y - b.y, a.z - b.z};
}

Coord3f Scale(const Coord3f& a, float s) {
    return Coord3f{a.x * s, a.y * s, a.z * s};
}

float Dot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Matrices here act on column vectors, so the translation sits in the fourth column.
Coord3f Translation(const GrMatrix& m) {
    return Coord3f{m.m[0][3], m.m[1][3], m.m[2][3]};
}

Coord3f Row(const GrMatrix& m, int r) {
    return Coord3f{m.m[r][0], m.m[r][1], m.m[r][2]};
}

bool Finite(const Coord3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A per-axis extension: a smaller value lowers the minimum, else a larger
// one raises the maximum.
void Extend(Coord3f* lo, Coord3f* hi, const Coord3f& p) {
    // Reads x, y and z as an array, which relies on the three floats lying side by side.
    for (int k = 0; k < 3; ++k) {
        float v = (&p.x)[k];
        if (v < (&lo->x)[k])
            (&lo->x)[k] = v;
        else if (v > (&hi->x)[k])
            (&hi->x)[k] = v;
    }
}

// The scratch of a model emitter's vertices, position and normal each.
struct PosNormal {
    // The conversion in GatherModelVertices writes straight into this struct, so the order and the
    // absence of other fields must match GR_FVF_POSITION | GR_FVF_NORMAL.
    Coord3f position;
    Coord3f normal;
};
// One buffer for the emitters of every cloud, filled and emptied within a single StepEmitter call.
// Two clouds must therefore not be stepped at the same time on different threads.
TArray<PosNormal> s_scratch;

// The vertices of the submodel's geometry set moved by its transforms, or
// none when it has no geometry set or its groups pass the transforms.
void GatherModelVertices(CIGrModel* model, uint32_t submodel) {
    // Emptied first, so that each early return below leaves no vertices and the emitter falls back
    // to its own path.
    s_scratch.SetCount(0);
    if (submodel >= model->m_submodel.Count())
        return;
    CIGrIdObject* geometry = GrModelGetSubmodelGeometry(model, submodel);
    // The type has to be checked before the static_cast, which does not check it.
    if (!geometry || geometry->m_type != GR_ID_GEOMETRY)
        return;
    const CIGrGeosetData* data = static_cast<CIGrGeoset*>(geometry)->m_data;
    if (!data)
        return;
    uint32_t count = 0;
    const GrMatrix* transforms = nullptr;
    GrModelGetSubmodelTransforms(model, submodel, &count, &transforms);
    // Each vertex group needs its transform; a set with more groups than the submodel has
    // transforms is skipped.
    if (!count || count < data->m_groupVertexCount.Count())
        return;
    // An active count of 0 stands for the full vertex count.
    uint32_t vertices = data->m_activeVertexCount ? data->m_activeVertexCount : data->m_vertexCount;
    if (!vertices)
        return;
    s_scratch.SetCount(vertices);
    GrFvfConvertVertices(s_scratch.Ptr(), GR_FVF_POSITION | GR_FVF_NORMAL, data->m_vertices.Ptr(),
                         data->m_vertexFvf, vertices, transforms);
}

// Prepares a float for conversion to an integer, which is undefined out of range. With a max of
// 127, -3 gives 0, and infinity gives 127. A NaN fails the first comparison and gives 127 as well.
float ClampQuotient(float q, float max) {
    return q < max ? (q > 0 ? q : 0) : max;
}

}  // namespace

CIGrCloud::~CIGrCloud() {
    // Gives back the references taken in GrCloudSetEmitterModel; the one on the rebirth cloud
    // comes from GrCloudCreate.
    ReleaseModels();
    if (m_rebirthCloud)
        m_rebirthCloud->Release();
    delete m_textureAnimation;
}

void CIGrCloud::ReleaseModels() {
    for (CloudEmitter& e : m_emitters) {
        if (e.model)
            e.model->Release();
        // Cleared so that a second call, as from GrCloudStop and then the destructor, cannot
        // release the same reference twice.
        e.model = nullptr;
    }
}

void CIGrCloud::Remove(uint32_t j) {
    // Another particle may land at j, so an index held across this call no longer names the same
    // particle.
    m_particleArray.DeleteUnordered(j);
}

// Ages and moves the particles from first to the end by dt, dropping those that expire or hit a
// kill plane. GrCloudUpdate passes 0 for the whole array; StepEmitter passes the last index to
// bring one new particle up to date.
void CIGrCloud::StepParticles(uint32_t first, float dt) {
    uint32_t count = m_particleArray.Count();
    // Starts the box at a real point, because Extend moves just one side per axis and a first
    // point would leave the maximum at minus infinity. This also covers a particle released into
    // an empty cloud, whose index is 0.
    if (first == 0 && count)
        m_boxMin = m_boxMax = m_particleArray[0].position;
    float c = m_drag;
    // Walks down from the end, so that whatever Remove puts at j has already been stepped.
    for (uint32_t j = count; j-- > first;) {
        CloudParticle& p = m_particleArray[j];
        p.age += dt;
        // A particle whose age exactly equals its lifetime still lives through this step.
        if (p.age > p.lifetime) {
            Remove(j);
            continue;
        }
        Coord3f pOld = p.position, vOld = p.velocity;
        // Drag works against the velocity, and the move uses the mean of the old and new velocity.
        // With a velocity of 10, drag 0.5, no acceleration and dt 0.1, dv is -0.5, the particle
        // moves 0.975 and ends at 9.5.
        Coord3f dv = Scale(Sub(p.acceleration, Scale(p.velocity, c)), dt);
        p.position = Add(p.position, Scale(Add(p.velocity, Scale(dv, 0.5f)), dt));
        p.velocity = Add(p.velocity, dv);
        bool killed = false;
        for (const CloudObstacle& o : m_obstacles) {
            const Coord3f n = {o.plane[0], o.plane[1], o.plane[2]};
            float d = o.plane[3];
            // Signed distances to the plane after and before the move. A hit is a crossing from
            // strictly in front to on or behind, so a particle that starts behind the plane passes
            // freely.
            float a = Dot(n, p.position) + d, cOld = Dot(n, pOld) + d;
            if (!(a <= 0 && 0 < cOld))
                continue;
            if (o.type == GR_CLOUD_OBSTACLE_KILL) {
                // The break leaves just the obstacle loop, so the removal waits for the flag to be
                // read after it.
                killed = true;
                break;
            }
            // The part of the move made before contact. Distances of 3 before and -1 after give 3
            // / 4 = 0.75. The divisor is positive, since cOld is above 0 and a is not.
            float f = cOld / (cOld - a);
            p.position = Add(Scale(pOld, 1 - f), Scale(p.position, f));
            p.velocity = Add(Scale(vOld, 1 - f), Scale(p.velocity, f));
            // The position now lies on the plane, so this asks whether the velocity points to the
            // front side. Its normal part is then removed, or the bounce below would turn it
            // inwards. Removing the whole normal part takes a normal of unit length.
            if (Dot(n, Add(p.position, p.velocity)) + d > 0) {
                p.velocity = Sub(p.velocity, Scale(n, Dot(n, p.velocity)));
                // vOld gets the same changes as the velocity, because a later obstacle in this
                // step interpolates between the two.
                vOld = Sub(vOld, Scale(n, Dot(n, vOld)));
                p.acceleration = Sub(p.acceleration, Scale(n, Dot(n, p.acceleration)));
            }
            switch (o.type) {
            case GR_CLOUD_OBSTACLE_BOUNCE:
                // Mirrors the velocity at the plane: with normal (0, 1, 0), (3, -4, 0) becomes (3,
                // 4, 0).
                p.velocity = Sub(p.velocity, Scale(n, 2 * Dot(n, p.velocity)));
                vOld = Sub(vOld, Scale(n, 2 * Dot(n, vOld)));
                break;
            // The direction stays as it is, so a particle heading inwards goes on through the
            // plane, slowed by the factor below.
            case GR_CLOUD_OBSTACLE_DAMP:
                break;
            case GR_CLOUD_OBSTACLE_STOP:
                // The acceleration has to go too, or the next step would set the particle moving
                // again. The continue goes on to the next obstacle and skips the factor and the
                // rest of the move, so the particle stays at the contact point.
                p.velocity = vOld = p.acceleration = Coord3f{0, 0, 0};
                continue;
            default:
                ASSERTMSG(false, "No valid case for switch variable 'obstacle->type'");
                break;
            }
            // The factor is the share of speed lost: 0 keeps it all, 0.25 leaves three quarters, 1
            // leaves none.
            p.velocity = Sub(p.velocity, Scale(p.velocity, o.factor));
            vOld = Sub(vOld, Scale(vOld, o.factor));
            // Spends what is left of the step at the new velocity; after a contact at 0.75 that is
            // a quarter of dt.
            p.position = Add(p.position, Scale(p.velocity, dt * (1 - f)));
        }
        if (killed) {
            Remove(j);
            continue;
        }
        Extend(&m_boxMin, &m_boxMax, p.position);
    }
}

// Releases one particle for each whole period in the timer, spread along the path the emitter took
// during this update. The remainder stays in the timer for the next one. dt must be above 0, which
// GrCloudUpdate checks.
void CIGrCloud::StepEmitter(CloudEmitter* e, float dt) {
    e->timer += dt;
    Coord3f p1 = Translation(e->matrix), p0 = e->prevPosition, v0 = e->prevVelocity;
    Coord3f v1 = Scale(Sub(p1, p0), 1 / dt);
    // The path and velocity are this update's, also when it releases
    // nothing: kept only at releases, they would span every update since
    // the last one, divided by this one's time.
    if (e->timer < e->period) {
        e->prevPosition = p1;
        e->prevVelocity = v1;
        return;
    }
    s_scratch.SetCount(0);
    if (e->shape == GR_CLOUD_EMITTER_MODEL && e->model && e->submodels.Count()) {
        // One submodel is drawn for the whole update, so its vertices are converted once, however
        // many particles follow.
        uint32_t pick = IGrFxRandom() % e->submodels.Count();
        GatherModelVertices(e->model, e->submodels[pick]);
    }
    // Coefficients of a cubic (Hermite) curve that leaves p0 with velocity v0 and reaches p1 with
    // v1, for s from 0 to 1. Velocities are multiplied by dt because s counts whole updates. In
    // steady straight motion c2 and c3 come to zero, and the path is a line.
    Coord3f t0 = Scale(v0, dt), t1 = Scale(v1, dt);
    Coord3f c0 = p0, c1 = t0;
    Coord3f c2 = Sub(Sub(Sub(Scale(p1, 3), Scale(p0, 3)), Scale(t0, 2)), t1);
    Coord3f c3 = Add(Add(Sub(Scale(p0, 2), Scale(p1, 2)), t0), t1);
    float maxLife = MaxLifetime();
    if (e->timer > maxLife) {
        // Particles that would be dead already are not made; past what the
        // cloud holds the count is not worth working out. Whole periods
        // only: rounding up would also drop the first particle still
        // alive, and an emitter slower than twice the lifetime would never
        // release one.
        float n = (e->timer - maxLife) / e->period;
        // With a timer of 10, a lifetime of 2 and a period of 3, n is 2.67. Two periods go, the
        // timer becomes 4, and one particle is released at age 1.
        if (n < (float)GR_CLOUD_PARTICLES_MAX)
            e->timer -= (float)MathFloorU(n) * e->period;
        else
            e->timer = maxLife;
    }
    // Limits the backlog to what a full cloud could take, while fmod keeps the emitter's place
    // within its period.
    if (e->timer / e->period > (float)GR_CLOUD_PARTICLES_MAX)
        e->timer = std::fmod(e->timer, e->period) + (float)GR_CLOUD_PARTICLES_MAX * e->period;
    const Coord3f r0 = Row(e->matrix, 0), r1 = Row(e->matrix, 1);
    // The made counter bounds the loop by itself: particles that die on release never fill the
    // array, so the check on its count would not stop it.
    for (uint32_t made = 0; e->timer >= e->period && made <= GR_CLOUD_PARTICLES_MAX; ++made) {
        // What remains is the time since this release, which is also the age the particle has to
        // catch up on. Releases therefore run from oldest to newest.
        e->timer -= e->period;
        if (m_particleArray.Count() >= GR_CLOUD_PARTICLES_MAX) {
            LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Cloud %u holds %u particles; new ones are dropped.\n", m_id,
                       GR_CLOUD_PARTICLES_MAX);
            // The rest of the surplus goes at once, not a log call each.
            e->timer = std::fmod(e->timer, e->period);
            break;
        }
        // Where in the update the release falls. With dt 0.1 and 0.025 left in the timer, s is
        // 0.75.
        float s = (dt - e->timer) / dt;
        Coord3f h = Add(Add(c0, Scale(c1, s)), Add(Scale(c2, s * s), Scale(c3, s * s * s)));
        // The slope of the path at s, per update rather than per second.
        Coord3f dh = Add(c1, Add(Scale(c2, 2 * s), Scale(c3, 3 * s * s)));
        Coord3f position = h, o = {0, 0, 0};
        bool hasOffset = !IGrFxRangeIsZero(e->offset);
        switch (e->shape) {
        case GR_CLOUD_EMITTER_DISC:
            if (hasOffset) {
                float angle = TWO_PI * (float)IGrFxRandom() / 32767.0f;
                float radius = IGrFxRangeDraw(e->offset);
                o = Add(Scale(r0, radius * std::cos(angle)), Scale(r1, radius * std::sin(angle)));
            }
            break;
        case GR_CLOUD_EMITTER_LINE:
            if (hasOffset)
                o = Scale(r0, IGrFxRangeDraw(e->offset));
            break;
        case GR_CLOUD_EMITTER_MODEL:
            // Without gathered vertices the particle starts on the emitter's path, with no offset.
            if (s_scratch.Count()) {
                const PosNormal& v = s_scratch[IGrFxRandom() % s_scratch.Count()];
                position = v.position;
                if (hasOffset)
                    o = IGrFxHemisphereVector(e->offset, v.normal);
            }
            break;
        case GR_CLOUD_EMITTER_RECT:
            if (hasOffset) {
                // Maps a draw of 0 to 32767 onto -1 to 1.
                float u1 = 2 * ((float)IGrFxRandom() / 32767.0f - 0.5f);
                float u2 = 2 * ((float)IGrFxRandom() / 32767.0f - 0.5f);
                // The offset is read as two half-sizes here, not as a range to draw from: a min of
                // 2 and a span of 3 spread particles 5 either way along r0 and 2 along r1.
                o = Add(Scale(r0, (e->offset.min + e->offset.span) * u1), Scale(r1, e->offset.min * u2));
            }
            break;
        case GR_CLOUD_EMITTER_SPHERE:
            if (hasOffset)
                o = IGrFxRangeVector(e->offset);
            break;
        default:
            ASSERTMSG(false, "No valid case for switch variable 'emitter->shape'");
            break;
        }
        CloudParticle p = {};
        p.position = Add(position, o);
        p.velocity = e->direction;
        // dh is per update, so dividing by dt makes it a velocity per second. An inherit draw of
        // 0.5 passes on half of the emitter's.
        if (!IGrFxRangeIsZero(e->inherit))
            p.velocity = Add(p.velocity, Scale(dh, IGrFxRangeDraw(e->inherit) / dt));
        // Speed scales the offset vector itself, so particles fly outwards, faster the further out
        // they start, and one without an offset gets nothing from it.
        if (!IGrFxRangeIsZero(e->speed))
            p.velocity = Add(p.velocity, Scale(o, IGrFxRangeDraw(e->speed)));
        if (!IGrFxRangeIsZero(e->scatter))
            p.velocity = Add(p.velocity, IGrFxRangeVector(e->scatter));
        // GrCloudAddEmitter refuses masses that do not start above 0, which this division relies
        // on.
        p.invMass = 1 / IGrFxRangeDraw(e->particleMass);
        p.age = 0;
        p.lifetime = IGrFxRangeDraw(m_lifetime);
        // The force is divided by the mass and the acceleration is not. The sum is fixed at
        // release, and StepParticles adds just the drag.
        p.acceleration = Add(Scale(m_force, p.invMass), m_acceleration);
        // One of the 16 directions FillBuffers prepares for flat quads.
        p.rotation = IGrFxRandom() & 15;
        m_particleArray.Add(p);
        // Moves the new particle through the time since its release, obstacles included, and adds
        // it to the box. It must be in the array by then, since this call works by index and may
        // remove it.
        StepParticles(m_particleArray.Count() - 1, e->timer);
    }
    e->prevPosition = p1;
    e->prevVelocity = v1;
    s_scratch.SetCount(0);
}

// Sizes the lookup tables at about 60 entries a second of the longest lifetime, and sets
// m_rampRate on the way, which the callers depend on. A lifetime of 2 s asks for 121 entries, if
// the maximum allows that many.
uint32_t CIGrCloud::RampSize() {
    float maxLife = MaxLifetime();
    uint32_t count = MathFloorU(ClampQuotient(maxLife * 60, (float)GR_CLOUD_RAMP_MAX)) + 1;
    if (count > GR_CLOUD_RAMP_MAX)
        count = GR_CLOUD_RAMP_MAX;
    // Worked out from the final count, so the last entry falls on the longest lifetime even when
    // the count was cut.
    m_rampRate = (float)(count - 1) / maxLife;
    return count;
}

void CIGrCloud::FillBuffers(uint32_t vertexCount, void* vertices, uint32_t vertexFvf, uint32_t indexCount,
                            uint16_t* indices, const GrMatrix* groupTransforms, const GrMatrix* view,
                            uint32_t* transformed, uint32_t drawValue) {
    bool quads = (m_flags & GR_CLOUD_QUAD_GEOMETRY) != 0;
    uint32_t count = m_particleArray.Count();
    ASSERTMSG(vertexFvf == GR_FX_VERTEX_FVF, "vertexFvf == CloudVertex::Fvf");
    ASSERTMSG(vertexCount == (quads ? 4 * count : 3 * count),
              "vertexCount == ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 4 * m_particleArray.Count() : 3 * "
              "m_particleArray.Count())");
    ASSERTMSG(indexCount == (quads ? 6 * count : 0),
              "indexCount == ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 6 * m_particleArray.Count() : 0)");
    *transformed = 1;
    const GrMatrix& g0 = groupTransforms[0];
    // Sorts by view depth, greatest view z first. The key is the view's z row carried back through
    // the group transform, so each particle needs one dot product. Translations are left out
    // because they shift all depths equally.
    if (drawValue & 0xE0000) {
        Coord3f key;
        key.x = view->m[2][0] * g0.m[0][0] + view->m[2][1] * g0.m[1][0] + view->m[2][2] * g0.m[2][0];
        key.y = view->m[2][0] * g0.m[0][1] + view->m[2][1] * g0.m[1][1] + view->m[2][2] * g0.m[2][1];
        key.z = view->m[2][0] * g0.m[0][2] + view->m[2][1] * g0.m[1][2] + view->m[2][2] * g0.m[2][2];
        // A stable sort keeps particles of equal depth from changing places between draws.
        std::stable_sort(m_particleArray.begin(), m_particleArray.end(),
                         [&key](const CloudParticle& a, const CloudParticle& b) {
                             return Dot(key, a.position) > Dot(key, b.position);
                         });
    }
    // Corners are added to centres that are already transformed, so the group's scale has to be
    // put into them here. The length of one row serves for all axes.
    float a = MathFastSqrt(g0.m[0][0] * g0.m[0][0] + g0.m[0][1] * g0.m[0][1] + g0.m[0][2] * g0.m[0][2]);
    Coord3f corners[4];
    const float quadUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    if (quads) {
        const Coord3f local[4] = {{-0.5f * a, 0.5f * a, 0}, {0.5f * a, 0.5f * a, 0}, {0.5f * a, -0.5f * a, 0},
                                  {-0.5f * a, -0.5f * a, 0}};
        // The corners are laid out in view space and turned back by the inverse view, which makes
        // the particle face the camera.
        for (int k = 0; k < 4; ++k)
            corners[k] = GrMatrixInverseVector(view, &local[k]);
    } else {
        // The smallest such triangle around the unit square: at y = 0.5 its half-width is exactly
        // 0.5. Its texture coordinates run past 0 to 1 so that the square inside receives exactly
        // 0 to 1.
        const Coord3f local[3] = {{0, 1.5f * a, 0}, {a, -0.5f * a, 0}, {-a, -0.5f * a, 0}};
        for (int k = 0; k < 3; ++k)
            corners[k] = GrMatrixInverseVector(view, &local[k]);
    }
    Coord3f flat[16];
    // Sixteen points on a circle of radius a / 2 in the plane z = 0, which the view does not turn.
    // A quad takes every fourth one, so a rotation of 3 uses 3, 7, 11 and 15.
    for (int k = 0; k < 16; ++k) {
        float angle = 22.5f * (float)k * 3.14159265f / 180.0f;
        flat[k] = Coord3f{a * 0.5f * std::cos(angle), a * -0.5f * std::sin(angle), 0};
    }
    auto* pv = static_cast<uint8_t*>(vertices);
    uint16_t* pi = indices;
    uint32_t colorCount = m_colors.Count();
    for (uint32_t j = 0; j < count; ++j) {
        const CloudParticle& p = m_particleArray[j];
        // Picks the nearest table entry for the age. A rate of 0, as for a single colour, gives
        // entry 0 throughout.
        uint32_t index = MathRoundU(ClampQuotient(p.age * m_rampRate, (float)GR_CLOUD_RAMP_MAX));
        // The table must hold at least one colour, or this subtraction would wrap around.
        if (index > colorCount - 1)
            index = colorCount - 1;
        // Limited separately, because the scale table may differ in length from the colours.
        // Without one, all particles share m_particleSize.
        float size = m_scales.Count() ? m_scales[std::min(index, m_scales.Count() - 1)] : m_particleSize;
        uint32_t color = m_colors[index];
        // Halves all four bytes at once; the mask clears the bit each byte receives from its
        // neighbour. 0xFF804020 becomes 0x7F402010.
        if (drawValue & 0x2000)
            color = (color >> 1) & 0x7F7F7F7F;
        Coord3f centre = GrMatrixApplyPoint(&g0, &p.position);
        if (!quads) {
            const float uv[3][2] = {{0.5f, -1}, {1.5f, 1}, {-0.5f, 1}};
            for (int k = 0; k < 3; ++k)
                pv = IGrFxWriteVertex(pv, Add(centre, Scale(corners[k], size)), color, uv[k][0], uv[k][1]);
            continue;
        }
        const float* uv = &quadUv[0][0];
        if (m_textureAnimation) {
            const CloudTextureAnimation& anim = *m_textureAnimation;
            // Capped so that a long age or a high rate still converts to an integer. Rounding
            // moves on to the next cell halfway through.
            uint32_t step = MathRoundU(ClampQuotient(anim.rate * p.age, (float)0x003FFFFF));
            uint32_t cell = (uint32_t)(((uint64_t)step + anim.firstCell) % anim.cellCount);
            uv = anim.texCoords.Ptr() + 8 * cell;
        }
        for (int k = 0; k < 4; ++k) {
            Coord3f corner = (m_flags & GR_CLOUD_FLAT) ? flat[(p.rotation + 4 * k) % 16] : corners[k];
            pv = IGrFxWriteVertex(pv, Add(centre, Scale(corner, size)), color, uv[2 * k], uv[2 * k + 1]);
        }
        // Two triangles share the edge between corners 1 and 3. A 16-bit index reaches 16384
        // quads, so the particle limit must stay within that when quads are drawn.
        auto b = (uint16_t)(4 * j);
        *pi++ = b, *pi++ = (uint16_t)(b + 1), *pi++ = (uint16_t)(b + 3);
        *pi++ = (uint16_t)(b + 3), *pi++ = (uint16_t)(b + 1), *pi++ = (uint16_t)(b + 2);
    }
}

CIGrCloud* IGrCloudFromHandle(HGrCloud cloud) {
    auto* ptr = static_cast<CIGrCloud*>(IGrIdObjectFromHandle(cloud, GR_KEY_GEOMETRY, GR_ID_DYNAMIC));
    ASSERT(ptr);
    return ptr;
}

HGrCloud GrCloudCreate(uint32_t transformIndex, float particleSize, const Coord3f* force,
                       const Coord3f* acceleration, float drag, const float lifetime[2], float rebirthProbability,
                       HGrCloud rebirthCloud, uint32_t flags) {
    if (!IGrFxRangeCheck(lifetime, "particle lifetime"))
        return nullptr;
    // Written as !(x > 0) so that NaN is refused too. The lifetime must be above 0 because
    // RampSize divides by it.
    if (!(lifetime[0] > 0) || !std::isfinite(particleSize) || !std::isfinite(drag) || !force || !acceleration ||
        !Finite(*force) || !Finite(*acceleration)) {
        LogMsg(LOG_ERROR, "Cloud refused: lifetime from %g, size %g, drag %g or a force not finite.\n",
               (double)lifetime[0], (double)particleSize, (double)drag);
        return nullptr;
    }
    CIGrCloud* rebirth = rebirthCloud ? IGrCloudFromHandle(rebirthCloud) : nullptr;
    // The probability only ever meant something with a cloud to be reborn
    // into; without one it is ignored.
    if (!rebirth && rebirthProbability != 0)
        LogMsg(LOG_WARNING, "Cloud: a rebirth probability of %g without a rebirth cloud is ignored.\n",
               (double)rebirthProbability);
    auto* cloud = new CIGrCloud(transformIndex);
    cloud->m_particleSize = particleSize;
    cloud->m_force = *force;
    cloud->m_acceleration = *acceleration;
    cloud->m_drag = drag;
    cloud->m_lifetime = IGrFxRangeFrom(lifetime);
    if (rebirth) {
        // This reference keeps the other cloud alive until the destructor gives it back.
        rebirth->AddRef();
        cloud->m_rebirthCloud = rebirth;
    }
    // Flat corners are applied in the quad branch of FillBuffers alone, so the flat flag brings
    // the quad flag with it.
    cloud->m_flags = (flags & GR_CLOUD_FLAT) ? flags | GR_CLOUD_QUAD_GEOMETRY : flags;
    // One white entry keeps the table from being empty, as FillBuffers needs.
    cloud->m_colors.Add(0xFFFFFFFF);
    ASSERT(PropIsInteractive());
    return (HGrCloud)HandleCreate(cloud, "HGrCloud", GR_KEY_GEOMETRY, nullptr, nullptr);
}

// Returns the new emitter's index, or (uint32_t)-1 when a value is refused. The checks come before
// the array grows, so a refusal leaves the cloud as it was.
uint32_t GrCloudAddEmitter(HGrCloud cloud, uint32_t shape, float period, const float offset[2],
                           const Coord3f* direction, const float inherit[2], const float speed[2],
                           const float scatter[2], const float particleMass[2]) {
    CIGrCloud* ptr = IGrCloudFromHandle(cloud);
    if (shape > GR_CLOUD_EMITTER_SPHERE || !(period > 0) || !std::isfinite(period) || !direction ||
        !Finite(*direction)) {
        LogMsg(LOG_ERROR, "Cloud %u: emitter of shape %u, period %g refused.\n", ptr->m_id, shape, (double)period);
        return (uint32_t)-1;
    }
    if (!IGrFxRangeCheck(offset, "offset") || !IGrFxRangeCheck(inherit, "inherit") ||
        !IGrFxRangeCheck(speed, "speed") || !IGrFxRangeCheck(scatter, "scatter") ||
        !IGrFxRangeCheck(particleMass, "particle mass"))
        return (uint32_t)-1;
    if (!(particleMass[0] > 0)) {
        LogMsg(LOG_ERROR, "Cloud %u: emitter with particle mass from %g refused.\n", ptr->m_id,
               (double)particleMass[0]);
        return (uint32_t)-1;
    }
    CloudEmitter& e = ptr->m_emitters.Add();
    e.shape = shape;
    e.period = period;
    // A full timer makes the first update release at its very start: period 0.1 and dt 0.05 give
    // 0.15, then 0.05 after the release, so s is 0.
    e.timer = period;
    e.offset = IGrFxRangeFrom(offset);
    e.direction = *direction;
    e.inherit = IGrFxRangeFrom(inherit);
    e.speed = IGrFxRangeFrom(speed);
    e.scatter = IGrFxRangeFrom(scatter);
    e.particleMass = IGrFxRangeFrom(particleMass);
    e.prevPosition = e.prevVelocity = Coord3f{0, 0, 0};
    e.model = nullptr;
    GrMatrixIdentity(&e.matrix);
    // A reservation only, within what the cloud holds at most.
    uint32_t reserve = 0;
    float maxLife = ptr->MaxLifetime();
    // Estimates how many particles each emitter keeps alive, at most 128 apiece. A lifetime of 2
    // and a period of 0.5 count as 5.
    for (const CloudEmitter& each : ptr->m_emitters)
        reserve += MathFloorU(ClampQuotient(maxLife / each.period, 127)) + 1;
    uint32_t capacity = std::min(ptr->m_particleArray.Count() + reserve, GR_CLOUD_PARTICLES_MAX);
    if (capacity > ptr->m_particleArray.Count())
        ptr->m_particleArray.SetCapacity(capacity, ptr->m_particleArray.Count());
    return ptr->m_emitters.Count() - 1;
}

void GrCloudSetEmitterTransform(HGrCloud cloud, uint32_t emitter) {
    CIGrCloud* ptr = IGrCloudFromHandle(cloud);
    if (emitter >= ptr->m_emitters.Count())
        return;
    CloudEmitter& e = ptr->m_emitters[emitter];
    // Copies the top of the world stack as it stands at this call, so a moving emitter needs a
    // call before each update.
    e.matrix = *GrTransformGetTop(GR_TRANSFORM_WORLD);
    // Until the first update there is no path yet. Without this the first particles would be
    // strung out from the origin to the emitter.
    if (!ptr->m_updated)
        e.prevPosition = Translation(e.matrix);
}

void GrCloudSetEmitterModel(HGrCloud cloud, uint32_t emitter, HGrModel model, uint32_t submodelCount,
                            const uint32_t* submodels) {
    CIGrCloud* ptr = IGrCloudFromHandle(cloud);
    CIGrModel* modelPtr = model ? IGrModelFromHandle(model) : nullptr;
    ASSERTMSG(!model || modelPtr, "!model || modelPtr");
    ASSERTMSG(emitter != (unsigned)-1, "emitter != (unsigned)-1");
    if (!submodelCount || !submodels) {
        LogMsg(LOG_ERROR, "Cloud %u: an emitter model without submodels is refused.\n", ptr->m_id);
        return;
    }
    if (emitter >= ptr->m_emitters.Count())
        return;
    CloudEmitter& e = ptr->m_emitters[emitter];
    // Taken before the old reference is released, so that setting the same model again cannot drop
    // its last one.
    if (modelPtr)
        modelPtr->AddRef();
    if (e.model)
        e.model->Release();
    e.model = modelPtr;
    e.submodels.Assign(submodels, submodelCount);
}

void GrCloudSetColorRamp(HGrCloud cloud, uint32_t keyCount, const float* times, const uint32_t* colors) {
    CIGrCloud* ptr = IGrCloudFromHandle(cloud);
    if (!keyCount || !times || !colors) {
        LogMsg(LOG_ERROR, "Cloud %u: a colour ramp without keys is refused.\n", ptr->m_id);
        return;
    }
    // Called even when a single key follows, for it also sets m_rampRate, which the code below
    // divides by or overwrites.
    uint32_t count = ptr->RampSize();
    // A lone colour needs no table, but with a scale ramp present the shared rate has to stay, so
    // the full table is filled instead.
    if (keyCount == 1 && !ptr->m_scales.Count()) {
        ptr->m_colors.SetCount(1);
        ptr->m_colors[0] = colors[0];
        ptr->m_rampRate = 0;
        return;
    }
    ptr->m_colors.SetCount(count);
    float age = 0, step = 1 / ptr->m_rampRate;
    for (uint32_t j = 0; j < count; ++j, age += step)
        ptr->m_colors[j] = IGrFxRampColor(keyCount, times, colors, age);
}

void GrCloudSetScaleRamp(HGrCloud cloud, uint32_t keyCount, const float* times, const float* scales) {
    CIGrCloud* ptr = IGrCloudFromHandle(cloud);
    if (!keyCount || !times || !scales) {
        LogMsg(LOG_ERROR, "Cloud %u: a scale ramp without keys is refused.\n", ptr->m_id);
        return;
    }
    // A single scale becomes the common size, and the empty table makes FillBuffers use it.
    if (keyCount == 1) {
        ptr->m_scales.SetCount(0);
        ptr->m_particleSize = scales[0];
        return;
    }
    uint32_t count = ptr->RampSize();
    ptr->m_scales.SetCount(count);
    float age = 0, step = 1 / ptr->m_rampRate;
    for (uint32_t j = 0; j < count; ++j, age += step) {
        float prevTime = 0, nextTime = times[0], prev = scales[0], next = scales[0];
        // Stops with the keys on either side of age. With times 1 and 3, scales 2 and 6 and an age
        // of 2, u is 0.5 and the result 4. Before the first key both sides hold its scale; past
        // the last, both hold that one.
        for (uint32_t k = 0; k < keyCount && age > times[k]; ++k) {
            prevTime = times[k];
            prev = scales[k];
            uint32_t nk = k + 1 < keyCount ? k + 1 : k;
            nextTime = times[nk];
            next = scales[nk];
        }
        // Equal times, as past the last key or with duplicates, give 0 instead of a division by
        // zero.
        float u = !(prevTime < nextTime) ? 0 : age < nextTime ? (age - prevTime) / (nextTime - prevTime) : 1;
        ptr->m_scales[j] = prev * (1 - u) + next * u;
    }
    // Spreads the first colour over a table as long as the scales, since one rate indexes both.
    if (ptr->m_colors.Count() != count) {
        uint32_t first = ptr->m_colors[0];
        ptr->m_colors.SetCount(count);
        for (uint32_t& c : ptr->m_colors)
            c = first;
    }
    // With a scale table, m_particleSize no longer sets the drawn size but still widens the bounds
    // in GrCloudUpdate, so it must cover the largest scale.
    float largest = 0;
    for (uint32_t k = 0; k < keyCount; ++k)
        largest = std::max(largest, scales[k]);
    ptr->m_particleSize = largest;
}

void GrCloudSetTextureAnimation(HGrCloud cloud, uint32_t columns, uint32_t rows, uint32_t firstCell,
                                uint32_t cellCount, float rate) {
    CIGrCloud* ptr = IGrCloudFromHandle(cloud);
    if (!columns || !rows || !cellCount || cellCount > 0x10000 || !std::isfinite(rate)) {
        LogMsg(LOG_ERROR, "Cloud %u: texture animation of %u x %u, %u cells at %g refused.\n", ptr->m_id, columns,
               rows, cellCount, (double)rate);
        return;
    }
    if (!ptr->m_textureAnimation)
        ptr->m_textureAnimation = new CloudTextureAnimation;
    CloudTextureAnimation& anim = *ptr->m_textureAnimation;
    anim.columns = columns;
    anim.rows = rows;
    anim.firstCell = firstCell;
    anim.cellCount = cellCount;
    anim.rate = rate;
    // Eight floats a cell, a pair for each corner, in the corner order FillBuffers uses for its
    // quads.
    anim.texCoords.SetCount(8 * cellCount);
    float w = 1.0f / (float)columns, h = 1.0f / (float)rows;
    for (uint32_t i = 0; i < cellCount; ++i) {
        uint32_t k = firstCell + i;
        // Cells run along a row and then down. With 4 columns and 2 rows, cell 5 starts at left
        // 0.25 and top 0.5.
        float left = (float)(k % columns) / (float)columns, top = (float)(k / columns) / (float)rows;
        const float uv[8] = {left, top, left + w, top, left + w, top + h, left, top + h};
        MemCopy(anim.texCoords.Ptr() + 8 * i, uv, sizeof(uv));
    }
    // Cell coordinates are applied to quads alone, so an animated cloud cannot stay with
    // triangles.
    ptr->m_flags |= GR_CLOUD_QUAD_GEOMETRY;
}

void GrCloudSetObstacles(HGrCloud cloud, uint32_t count, const float* planes, const uint32_t* types,
                         const float* factors) {
    CIGrCloud* ptr = IGrCloudFromHandle(cloud);
    // The new list replaces the old one, and a call with a count but a missing array leaves none.
    ptr->m_obstacles.SetCount(0);
    if (count && (!planes || !types || !factors))
        return;
    for (uint32_t i = 0; i < count; ++i) {
        CloudObstacle o;
        MemCopy(o.plane, planes + 4 * i, sizeof(o.plane));
        o.type = types[i];
        o.factor = factors[i];
        // One test of the sum covers all four numbers, because a NaN or an infinity in any of them
        // carries through. A refused obstacle is skipped and the rest are still added.
        if (o.type > GR_CLOUD_OBSTACLE_KILL || !std::isfinite(o.plane[0] + o.plane[1] + o.plane[2] + o.plane[3]) ||
            !std::isfinite(o.factor)) {
            LogMsg(LOG_ERROR, "Cloud %u: obstacle %u of type %u refused.\n", ptr->m_id, i, o.type);
            continue;
        }
        ptr->m_obstacles.Add(o);
    }
}

// Advances the cloud by seconds and returns whether it still holds particles.
bool GrCloudUpdate(HGrCloud cloud, float seconds, const Coord3f*, uint32_t emitterCount,
                   const uint32_t* emitterSwitches) {
    CIGrCloud* ptr = IGrCloudFromHandle(cloud);
    // Set even when no time passes; from here on GrCloudSetEmitterTransform leaves the start of
    // the path alone.
    ptr->m_updated = 1;
    IGrPerfAdd(GR_COUNTER_PARTICLES, ptr->m_particleArray.Count());
    // No time, or none that means anything, changes nothing.
    if (!(seconds > 0) || !std::isfinite(seconds))
        return ptr->m_particleArray.Count() != 0;
    // An inside-out box marks that no particle has been seen. If none turns up it stays infinite,
    // and the bounds are reset below.
    ptr->m_boxMin = Coord3f{INFINITY, INFINITY, INFINITY};
    ptr->m_boxMax = Coord3f{-INFINITY, -INFINITY, -INFINITY};
    // Existing particles go first. New ones are stepped by StepEmitter for just their own age, and
    // would otherwise move twice.
    ptr->StepParticles(0, seconds);
    uint32_t n = std::min(emitterCount, ptr->m_emitters.Count());
    // An emitter that is switched off, or any when the switches are null, is not touched: its
    // timer and last position wait unchanged.
    for (uint32_t i = n; i-- > 0;)
        if (emitterSwitches && emitterSwitches[i])
            ptr->StepEmitter(&ptr->m_emitters[i], seconds);
    Coord3f lo = ptr->m_boxMin, hi = ptr->m_boxMax;
    bool usable = Finite(lo) && Finite(hi);
    for (int k = 0; usable && k < 3; ++k)
        usable = std::fabs((&lo.x)[k]) < BOUND_LIMIT && std::fabs((&hi.x)[k]) < BOUND_LIMIT;
    if (usable) {
        // The box holds centres alone. The furthest corner, the tip of the facing triangle, lies
        // 1.5 sizes away.
        float grow = 1.5f * ptr->m_particleSize;
        lo = Sub(lo, Coord3f{grow, grow, grow});
        hi = Add(hi, Coord3f{grow, grow, grow});
        ptr->SetBounds(&lo, &hi);
    } else {
        ptr->ResetBounds();
    }
    return ptr->m_particleArray.Count() != 0;
}

// Ends emission but leaves the living particles, and returns the longest time any of them has
// left, 0 for an empty cloud. Updates have to go on that long for them to run out.
float GrCloudStop(HGrCloud cloud) {
    CIGrCloud* ptr = IGrCloudFromHandle(cloud);
    // Must come before the emitters are destroyed, since it finds the model references through
    // them.
    ptr->ReleaseModels();
    ptr->m_emitters.Destroy();
    float left = 0;
    for (const CloudParticle& p : ptr->m_particleArray)
        left = std::max(left, p.lifetime - p.age);
    return left;
}
